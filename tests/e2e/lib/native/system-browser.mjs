// Stands in for the user's web browser as the desktop's handler of http and https links.
// It writes each address it is asked to open to $HOME/system-browser/opened.log and, unless
// $HOME/system-browser/record-only exists, follows it the way a browser does: redirects, then
// the page. On the sign-in callback page it hands the app's link to the desktop, as the page's
// script makes a browser do.
import { spawn } from 'node:child_process';
import { appendFileSync, existsSync, mkdirSync } from 'node:fs';
import path from 'node:path';

const dir = path.join(process.env.HOME, 'system-browser');
mkdirSync(dir, { recursive: true });
const log = (line) => appendFileSync(path.join(dir, 'opened.log'), `${line}\n`);

async function follow(start) {
  let url = new URL(start);
  for (let hops = 0; hops < 10; hops += 1) {
    const response = await fetch(url, { redirect: 'manual' });
    const location = response.headers.get('location');
    if (response.status >= 300 && response.status < 400 && location) {
      url = new URL(location, url);
      log(`redirect ${url}`);
      continue;
    }
    const page = await response.text();
    log(`page ${response.status} ${url}`);
    if (!page.includes('<title>Corvane Desktop 登录</title>')) return;
    const code = url.searchParams.get('code') ?? '';
    const state = url.searchParams.get('state') ?? '';
    const link = `com.corvane.app://auth?code=${encodeURIComponent(code)}&state=${encodeURIComponent(state)}`;
    log(`app-link ${link}`);
    spawn('xdg-open', [link], { detached: true, stdio: 'ignore' }).unref();
    return;
  }
  log('error too many redirects');
}

const [address] = process.argv.slice(2);
log(`open ${address}`);
if (!existsSync(path.join(dir, 'record-only'))) {
  follow(address).catch((error) => log(`error ${error.message}`));
}
