# The two commands: `make run` and `make test`. Both set the machine up first.
.PHONY: setup build run test bench install package clean

JOBS ?= $(shell nproc)

setup:
	@bash scripts/setup.sh

build: setup
	@cmake --preset default >/dev/null
	@cmake --build --preset default -j $(JOBS)

run: build
	@bash scripts/run.sh

test: build
	@bash scripts/test.sh

bench: build
	@bash bench/run.sh
	@bash bench/web/run.sh
	@bash bench/service/run.sh

# Installs the app and the service under PREFIX (default /usr/local).
PREFIX ?= /usr/local
install: build
	@cmake --install build --prefix $(PREFIX)

# build/corvane_<version>_amd64.deb
package: build
	@cmake --build build --target package

clean:
	rm -rf build web/dist
