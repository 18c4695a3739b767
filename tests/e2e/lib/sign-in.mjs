// Signing the app in with an e-mail code, as a user does: the guest banner's "登录同步", the code
// from the service's outbox, "登录 / 注册". And a second device's session through the API.
import { js, STORED_USER } from './bridge.mjs';
import { clickText, dismissAssistantGuide, typeInto } from './input.mjs';
import { mailedCode, serviceCall } from './service-api.mjs';
import { waitFor } from './wait.mjs';

const DIALOG = '[role="dialog"]';

export const signedInUser = (page) =>
  page.evaluate(STORED_USER);

export async function signInWithEmail(desktop, page, email) {
  await waitFor(async () => (await signedInUser(page))?.role === 'GUEST', { what: 'the guest session', timeout: 30_000 });
  await dismissAssistantGuide(page);
  await clickText(page, '登录同步', '.banner--guest');
  await page.waitUntil(`!!document.querySelector(${js(DIALOG)})`, { what: 'the sign-in dialog' });
  await clickText(page, '验证码登录', DIALOG);
  await typeInto(page, `${DIALOG} input[placeholder="邮箱地址"]`, email);
  const since = Date.now() - 1000;
  await clickText(page, '发送验证码', DIALOG);
  const code = await mailedCode(desktop.serviceDataDir, email, { since });
  await typeInto(page, `${DIALOG} input[placeholder="6 位验证码"]`, code);
  await clickText(page, '登录 / 注册', DIALOG);
  const user = await waitFor(
    async () => {
      const current = await signedInUser(page);
      return current && current.role !== 'GUEST' && current;
    },
    { what: `${email} to be signed in`, timeout: 30_000 },
  );
  await page.waitUntil(`!document.querySelector(${js(DIALOG)})`, { what: 'the sign-in dialog to close' });
  return user;
}

// A fresh code for `email`, sent through the API as the app's "发送验证码" sends it. The service
// allows one code per address a minute: a code sent just before is waited out.
export async function sendCodeWhenAllowed(desktop, email) {
  const since = Date.now() - 1000;
  await waitFor(
    () =>
      serviceCall(desktop.service.url, 'POST', '/auth/email/send-code', { body: { email } }).then(
        () => true,
        (error) => {
          if (/ 429 /.test(error.message)) return false;
          throw error;
        },
      ),
    { what: `the service to send another code to ${email}`, timeout: 75_000, interval: 2_000 },
  );
  return mailedCode(desktop.serviceDataDir, email, { since });
}

// Signs the same account in from another device straight through the API; answers its tokens.
export async function signInElsewhere(desktop, email, deviceId) {
  const code = await sendCodeWhenAllowed(desktop, email);
  return serviceCall(desktop.service.url, 'POST', '/auth/email/login', { body: { email, code, deviceId } });
}
