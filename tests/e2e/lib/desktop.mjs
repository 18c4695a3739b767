// Test fixture: one X display with a window manager, a session bus and one service per test file, and any
// number of app instances on it, each with fresh data directories unless told otherwise.
// Everything is torn down in `after`, whether the tests passed or not.
import { copyFile, mkdir, mkdtemp, rm } from 'node:fs/promises';
import os from 'node:os';
import path from 'node:path';
import { after, before } from 'node:test';
import { App, makeAppDirs } from './app.mjs';
import { startDisplay } from './display.mjs';
import { ARTIFACTS_DIR } from './paths.mjs';
import { startService } from './service.mjs';
import { startSessionBus } from './session-bus.mjs';

export class Desktop {
  // `serviceArgs`: further flags for the reference service (kept across restarts).
  constructor(name, { artifactsDir = path.join(ARTIFACTS_DIR, name), serviceArgs = [] } = {}) {
    this.name = name;
    this.apps = [];
    this.artifactsDir = artifactsDir;
    this.serviceArgs = serviceArgs;
  }

  async start() {
    await rm(this.artifactsDir, { recursive: true, force: true }); // only this run's files remain
    await mkdir(this.artifactsDir, { recursive: true });
    this.root = await mkdtemp(path.join(os.tmpdir(), `corvane-e2e-${this.name}-`));
    const wmHome = path.join(this.root, 'wm-home');
    await mkdir(wmHome);
    this.x = await startDisplay({ home: wmHome });
    this.bus = await startSessionBus(this.root);
    this.serviceDataDir = path.join(this.root, 'service-data');
    await mkdir(this.serviceDataDir);
    this.service = await startService({
      dataDir: this.serviceDataDir,
      outputFile: this.artifact('service.log'),
      args: this.serviceArgs,
    });
  }

  // Starts the service again on the same data and address after `service.stop()`.
  async restartService() {
    await this.service.stop();
    const { hostname, port } = new URL(this.service.url);
    this.service = await startService({
      dataDir: this.serviceDataDir,
      outputFile: this.artifact('service.log'),
      listen: `${hostname}:${port}`,
      args: this.serviceArgs,
    });
  }

  get display() {
    return this.x.display;
  }

  artifact(file) {
    return path.join(this.artifactsDir, file);
  }

  newDirs() {
    return makeAppDirs(this.root);
  }

  // Starts the app (or `binary`); pass the `dirs` of an earlier instance to restart on the same data.
  // `serviceUrl` replaces the reference service's URL, e.g. with a test server's, and
  // `busAddress` the session bus, e.g. with one that runs other services; `null` starts the app
  // without one, as in a bare X session (D-Bus may then autolaunch a bus, stopped with the app).
  async launch({ dirs, binary, args, serviceUrl, busAddress } = {}) {
    const appDirs = dirs ?? (await this.newDirs());
    const index = this.apps.length + 1;
    const app = await App.launch({
      display: this.display,
      dirs: appDirs,
      serviceUrl: serviceUrl ?? this.service.url,
      busAddress: busAddress === undefined ? this.bus.address : busAddress,
      outputFile: this.artifact(`app-${index}.output.log`),
      binary,
      args,
    });
    app.index = index;
    this.apps.push(app);
    return app;
  }

  // Launches the app in the suite's `before` hook and attaches to its main window, then hands
  // both to `ready` ({ app, main }) inside the same hook for the suite's own setup.
  launchBefore(ready, { timeout = 60_000 } = {}) {
    before(
      async () => {
        const app = await this.launch();
        let main;
        try {
          main = await app.mainPage();
        } catch (error) {
          await app.stop(); // the suite never got it to stop, and a later suite must not see it
          throw error;
        }
        await ready({ app, main });
      },
      { timeout },
    );
  }

  async stop() {
    for (const app of this.apps) {
      await reportCrash(app);
      await app.stop();
      await copyFile(app.logPath, this.artifact(`app-${app.index}.corvane-debug.log`)).catch(() => {});
    }
    await this.service?.stop();
    await this.bus?.stop();
    await this.x?.stop();
    if (this.root) await rm(this.root, { recursive: true, force: true });
  }
}

const CRASH_SIGNALS = new Set(['SIGABRT', 'SIGSEGV', 'SIGBUS', 'SIGILL', 'SIGFPE']);

// A crash shows in a test only as a lost connection; CI keeps no artifacts, so say it here.
async function reportCrash(app) {
  const { signalCode } = app.group.child;
  if (!CRASH_SIGNALS.has(signalCode)) return;
  const tail = (await app.output()).trimEnd().split('\n').slice(-25).join('\n');
  process.stderr.write(`app-${app.index} crashed (${signalCode}); the end of ${app.outputFile}:\n${tail}\n`);
}

export function useDesktop(name, options) {
  const desktop = new Desktop(name, options);
  before(() => desktop.start(), { timeout: 60_000 });
  after(() => desktop.stop(), { timeout: 60_000 });
  return desktop;
}
