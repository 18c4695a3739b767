import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { electron, invoke } from './lib/bridge.mjs';
import { useDesktop } from './lib/desktop.mjs';
import { startNotificationService } from './lib/notification-service.mjs';
import { openSticky } from './lib/sticky.mjs';

const desktop = useDesktop('notifications');

describe('desktop notifications over the session bus', { timeout: 180_000 }, () => {
  let app;
  let main;
  desktop.launchBefore((launched) => ({ app, main } = launched));

  test('with no notification service on the bus, send_notification fails with the bus’s error text', async () => {
    const calls = [electron('sendNativeNotification', '无服务', 'body'), invoke('send_notification', { title: 't', body: 'b' })];
    for (const call of calls) {
      const outcome = await main.settle(call);
      assert.equal(outcome.ok, false, `${call} resolved ${JSON.stringify(outcome.value)}`);
      assert.match(outcome.error, /org\.freedesktop\.Notifications/, 'the error names the missing service');
    }
    assert.equal(await app.countLog('send_notification title=无服务 body=body'), 1, 'the attempt is logged');
  });

  test('title and body reach the notification service unchanged', async () => {
    const service = await startNotificationService(desktop.bus.address);
    try {
      const cases = [
        ['Corvane', '任务“写周报”将在 15 分钟后到期'],
        ['番茄钟', '休息一下吧 ☕'],
        ['<b>markup</b> & "quotes"', 'line one\nline two'],
        ['empty body', ''],
      ];
      for (const [title, body] of cases) {
        assert.equal(await main.evaluate(electron('sendNativeNotification', title, body)), null, `${title} resolves null`);
      }
      await service.waitForCalls(cases.length);
      assert.deepEqual(
        service.calls.map(({ summary, body }) => [summary, body]),
        cases,
      );
      for (const call of service.calls) {
        assert.equal(call.appName, 'Zorvik Corvane');
        assert.equal(call.replacesId, 0, 'every notification is a new one');
      }
      assert.equal(await app.countLog('send_notification title=番茄钟 body=休息一下吧 ☕'), 1);
    } finally {
      await service.stop();
    }
  });

  test('a sticky window notifies the same way', async () => {
    const service = await startNotificationService(desktop.bus.address);
    try {
      const sticky = await openSticky(app, main, 'notify-note');
      assert.equal(await sticky.evaluate(invoke('send_notification', { title: 'from sticky', body: 'b' })), null);
      await service.waitForCalls(1);
      assert.deepEqual([service.calls[0].summary, service.calls[0].body], ['from sticky', 'b']);
    } finally {
      await service.stop();
    }
  });

  test('a service that refuses the notification makes the command fail with the service’s own text', async () => {
    const refusal = 'notification quota exceeded for Corvane';
    const service = await startNotificationService(desktop.bus.address, { reject: refusal });
    try {
      const outcome = await main.settle(electron('sendNativeNotification', 'refused', 'body'));
      assert.equal(outcome.ok, false);
      assert.equal(outcome.error, refusal);
      assert.equal(service.calls.length, 1, 'the call did reach the service');
    } finally {
      await service.stop();
    }
  });

  test('the title and body are required strings', async () => {
    const service = await startNotificationService(desktop.bus.address);
    try {
      for (const args of [{ body: 'b' }, { title: 't' }, { title: 1, body: 'b' }, { title: 't', body: null }]) {
        const outcome = await main.settle(invoke('send_notification', args));
        assert.equal(outcome.ok, false, `${JSON.stringify(args)} resolved`);
      }
      // A valid call afterwards shows that none of the invalid ones got through before it.
      await main.evaluate(invoke('send_notification', { title: 'valid', body: 'b' }));
      await service.waitForCalls(1);
      assert.deepEqual(service.calls.map((call) => call.summary), ['valid']);
    } finally {
      await service.stop();
    }
  });
});
