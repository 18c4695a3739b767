// One running instance of a Qt WebEngine program (the app or the bench baseline) on a given
// display, with its own data directories and DevTools port.
import { mkdir, mkdtemp, open, readdir, readFile } from 'node:fs/promises';
import path from 'node:path';
import { CORVANE_BIN } from './paths.mjs';
import { Page, listPages, waitForNoPage, waitForPage } from './cdp.mjs';
import { matches, parseLog, readLogText } from './native-log.mjs';
import { freePort } from './ports.mjs';
import { forgetGroup, isRunning, startGroup, stopGroup } from './processes.mjs';
import { isMainPage } from './routes.mjs';
import { sleep, waitFor, withTimeout } from './wait.mjs';

const APP_ID = 'com.corvane.app';

// HOME and the XDG directories of one app instance; reuse the object to restart on the same data.
export async function makeAppDirs(parent) {
  const root = await mkdtemp(path.join(parent, 'app-'));
  const dirs = {
    root,
    home: path.join(root, 'home'),
    dataHome: path.join(root, 'data'),
    configHome: path.join(root, 'config'),
    cacheHome: path.join(root, 'cache'),
    runtimeDir: path.join(root, 'runtime'),
  };
  for (const dir of Object.values(dirs)) await mkdir(dir, { recursive: true, mode: 0o700 });
  return dirs;
}

export const nativeLogPath = (dirs) => path.join(dirs.dataHome, APP_ID, 'corvane-debug.log');

export function appEnvironment({ display, dirs, port, serviceUrl, busAddress }) {
  const env = { ...process.env };
  delete env.WAYLAND_DISPLAY;
  // null: no session bus at all, as in a bare X session.
  if (busAddress === null) delete env.DBUS_SESSION_BUS_ADDRESS;
  return {
    ...env,
    DISPLAY: display,
    QT_QPA_PLATFORM: 'xcb',
    HOME: dirs.home,
    XDG_DATA_HOME: dirs.dataHome,
    XDG_CONFIG_HOME: dirs.configHome,
    XDG_CACHE_HOME: dirs.cacheHome,
    XDG_RUNTIME_DIR: dirs.runtimeDir,
    ...(busAddress ? { DBUS_SESSION_BUS_ADDRESS: busAddress } : {}),
    QTWEBENGINE_REMOTE_DEBUGGING: String(port),
    QTWEBENGINE_DISABLE_SANDBOX: '1',
    QTWEBENGINE_CHROMIUM_FLAGS: '--disable-gpu',
    ...(serviceUrl ? { CORVANE_SERVICE_URL: serviceUrl } : {}),
  };
}

// A D-Bus session bus that an app without a bus address autolaunched: it detaches into a session
// of its own, so stopping the app's group leaves it running. It carries the app's HOME.
async function autolaunchedBuses(home) {
  const found = [];
  for (const pid of (await readdir('/proc')).filter((name) => /^\d+$/.test(name))) {
    const environ = await readFile(`/proc/${pid}/environ`).catch(() => null);
    const cmdline = await readFile(`/proc/${pid}/cmdline`, 'utf8').catch(() => '');
    if (environ?.toString('utf8').split('\0').includes(`HOME=${home}`) && /^(\S*\/)?dbus-daemon\0/.test(cmdline)) {
      found.push(Number(pid));
    }
  }
  return found;
}

export class App {
  constructor({ group, port, dirs, display, outputFile, busless }) {
    this.busless = busless;
    this.group = group;
    this.port = port;
    this.dirs = dirs;
    this.display = display;
    this.outputFile = outputFile;
    this.spawnedAt = Date.now();
    this.pagesAttached = [];
  }

  static async launch({ display, dirs, serviceUrl, busAddress, outputFile, binary, args = [] }) {
    binary ??= CORVANE_BIN;
    const port = await freePort();
    await mkdir(path.dirname(outputFile), { recursive: true });
    const output = await open(outputFile, 'a');
    try {
      const group = startGroup(binary, args, {
        cwd: dirs.home,
        stdio: ['ignore', output.fd, output.fd],
        env: appEnvironment({ display, dirs, port, serviceUrl, busAddress }),
      });
      return new App({ group, port, dirs, display, outputFile, busless: busAddress === null });
    } finally {
      await output.close();
    }
  }

  get logPath() {
    return nativeLogPath(this.dirs);
  }

  // Sends `name` (e.g. "SIGTERM") to the app process alone, as a session manager or `kill` does.
  signal(name) {
    process.kill(this.group.pid, name);
  }

  isRunning() {
    return isRunning(this.group);
  }

  async logLines() {
    return parseLog(await readLogText(this.logPath));
  }

  async countLog(matcher) {
    return (await this.logLines()).filter((line) => matches(line, matcher)).length;
  }

  waitForLog(matcher, { count = 1, timeout = 15_000 } = {}) {
    return waitFor(async () => (await this.countLog(matcher)) >= count, {
      what: `native log line ${matcher} (x${count}) in ${this.logPath}`,
      timeout,
    });
  }

  pages() {
    return listPages(this.port);
  }

  waitForPage(predicate, options) {
    return waitForPage(this.port, predicate, options);
  }

  waitForNoPage(predicate, options) {
    return waitForNoPage(this.port, predicate, options);
  }

  // Attaches to the first page matching `predicate` once its document and the bridges exist.
  async attach(predicate, { what = 'page', timeout = 30_000 } = {}) {
    this.assertRunning(what);
    const target = await this.waitForPage(predicate, { what: `${what} target`, timeout });
    const page = await Page.attach(this.port, target);
    this.pagesAttached.push(page);
    await page.waitUntil(
      `document.readyState === 'complete' && typeof window.__CORVANE_NATIVE__ === 'object' && typeof window.electronAPI === 'object'`,
      { what: `${what} (${target.url}) to load with __CORVANE_NATIVE__ and electronAPI`, timeout },
    );
    return page;
  }

  async mainPage() {
    this.main ??= await this.attach(isMainPage, { what: 'main window' });
    return this.main;
  }

  assertRunning(what) {
    if (!this.isRunning()) {
      const { exitCode, signalCode } = this.group.child;
      throw new Error(`app exited (code ${exitCode}, signal ${signalCode}) before ${what}; see ${this.outputFile}`);
    }
  }

  // Quits the way a user does: every window closes itself, and the app ends with its last
  // window. Needed where state must reach the disk (the engine writes localStorage lazily).
  async quit({ timeout = 15_000 } = {}) {
    const ordered = (await this.pages()).sort((a, b) => Number(isMainPage(a)) - Number(isMainPage(b)));
    for (const target of ordered) {
      const page = await Page.attach(this.port, target);
      await page.fire(`window.__CORVANE_NATIVE__.platform('window.close')`);
      await page.close();
      if (!isMainPage(target)) await this.waitForNoPage((t) => t.id === target.id, { what: `${target.url} to close` });
    }
    const exited = await Promise.race([this.group.exited.then(() => true), sleep(timeout).then(() => false)]);
    await this.detach();
    if (exited) forgetGroup(this.group);
    else await stopGroup(this.group);
    await this.stopAutolaunchedBuses();
    return { graceful: exited };
  }

  // For an instance that is meant to end by itself, such as a second launch handing over.
  async waitForExit({ timeout = 20_000 } = {}) {
    const result = await withTimeout(this.group.exited, { what: `${this.outputFile} to exit by itself`, timeout });
    forgetGroup(this.group);
    await this.stopAutolaunchedBuses();
    return result;
  }

  async stopAutolaunchedBuses() {
    if (!this.busless) return;
    for (const pid of await autolaunchedBuses(this.dirs.home)) {
      try {
        process.kill(pid, 'SIGTERM');
      } catch {
        // gone meanwhile
      }
    }
  }

  async output() {
    return readFile(this.outputFile, 'utf8').catch(() => '');
  }

  async detach() {
    await Promise.all(this.pagesAttached.map((page) => page.close()));
    this.pagesAttached = [];
    this.main = undefined;
  }

  async stop() {
    await this.detach();
    await stopGroup(this.group);
    await this.stopAutolaunchedBuses();
  }
}
