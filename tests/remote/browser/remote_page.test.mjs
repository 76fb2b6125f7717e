// The remote page in headless Chromium against `korvane --serve` and the virtual radio (run-browser-tests.sh sets
// them up). One browser runs the checks in turn; each waits for what it checks, never for a fixed time.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { createRequire } from 'node:module';
import crypto from 'node:crypto';
import fs from 'node:fs';
import http from 'node:http';
import https from 'node:https';
import { execFileSync } from 'node:child_process';

const require = createRequire(`${process.env.KORVANE_NODE_MODULES}/`);
const puppeteer = require('puppeteer-core');

const url = process.env.KORVANE_URL;
const work = process.env.KORVANE_WORK;
const snapshots = process.env.KORVANE_SNAPSHOTS;
const port = Number(new URL(url).port);
const panelOut = () => fs.readFileSync(`${work}/panel.out`, 'utf8');
const busLog = () => fs.readFileSync(`${work}/bus.log`, 'utf8');
const setupCode = panelOut().match(/code d'installation \(premier compte\) : (\S+)/)[1];
const printedFingerprint = panelOut().match(/empreinte du certificat \(SHA-256\) : (\S+)/)[1];

// The certificate the panel made, pinned by its public key: the browser trusts this one and no other.
const pem = fs.readFileSync(`${work}/data/acces-distant-certificat.pem`, 'utf8');
const certificate = new crypto.X509Certificate(pem);
const spki = crypto.createHash('sha256')
  .update(certificate.publicKey.export({ type: 'spki', format: 'der' })).digest('base64');

async function until(condition, what, limitMs = 15000) {
  const end = Date.now() + limitMs;
  for (;;) {
    const value = await condition();
    if (value) return value;
    if (Date.now() > end) throw new Error(`not seen within ${limitMs} ms: ${what}`);
    await new Promise((r) => setTimeout(r, 50));
  }
}

function request(options, body) {
  return new Promise((resolve, reject) => {
    const req = (options.plain ? http : https).request({
      host: '127.0.0.1', port, rejectUnauthorized: false, agent: false, ...options,
    }, (res) => {
      let text = '';
      res.on('data', (d) => { text += d; });
      res.on('end', () => resolve({ status: res.statusCode, headers: res.headers, body: text }));
    });
    req.on('upgrade', (res, socket) => {
      socket.destroy();
      resolve({ status: res.statusCode, headers: res.headers, body: '' });
    });
    req.on('error', reject);
    if (body) req.write(body);
    req.end();
  });
}

function websocketHandshake(origin, cookie) {
  return request({
    path: '/ws', method: 'GET',
    headers: {
      Connection: 'Upgrade', Upgrade: 'websocket', 'Sec-WebSocket-Version': '13',
      'Sec-WebSocket-Key': crypto.randomBytes(16).toString('base64'), Origin: origin,
      Host: `127.0.0.1:${port}`, ...(cookie ? { Cookie: cookie } : {}),
    },
  });
}

const fingerprintOf = (cert) => cert.fingerprint256;

test('the remote page in a browser', async (t) => {
  const browser = await puppeteer.launch({
    executablePath: '/usr/bin/chromium',
    headless: 'new',
    args: ['--no-sandbox', `--ignore-certificate-errors-spki-list=${spki}`, '--autoplay-policy=no-user-gesture-required',
      '--use-fake-ui-for-media-stream', '--disable-gpu', '--disable-features=WebRtcHideLocalIpsWithMdns'],
  });
  const page = await browser.newPage();
  await page.setViewport({ width: 390, height: 844, deviceScaleFactor: 1 });
  let cookie = '';
  const opened = Date.now();

  try {
    await t.test('plain HTTP on the same port only points to https', async () => {
      const answer = await request({ plain: true, path: '/', headers: { Host: `127.0.0.1:${port}` } });
      assert.equal(answer.status, 301);
      assert.equal(answer.headers.location, `https://127.0.0.1:${port}/`);
      assert.ok(!answer.body.includes('Korvane — IC-7300'), 'the panel page was served over plain HTTP');
    });

    await t.test('the fingerprint printed is the certificate the browser gets', async () => {
      assert.equal(fingerprintOf(certificate), printedFingerprint);
    });

    await t.test('the setup code creates the first account', async () => {
      await page.goto(url, { waitUntil: 'domcontentloaded' });
      await page.waitForSelector('#view-setup:not([hidden])');
      await page.screenshot({ path: `${snapshots}/remote-setup-phone.png` });
      await page.type('#setup-code', setupCode.toLowerCase());
      await page.type('#setup-name', 'F4TEST');
      await page.type('#setup-password', 'motdepasse');
      await page.type('#setup-password2', 'motdepasse');
      await page.click('#setup-submit');
      await page.waitForSelector('#view-radio:not([hidden])');
      const cookies = await page.cookies();
      const session = cookies.find((c) => c.name === 'korvane_session');
      assert.ok(session, 'no session cookie');
      assert.ok(session.httpOnly && session.secure && session.sameSite === 'Strict', JSON.stringify(session));
      cookie = `korvane_session=${session.value}`;
    });

    await t.test('the page shows the radio linked and the scope draws its sweeps', async () => {
      await page.waitForFunction(() => window.korvane.state && window.korvane.state.connected, { timeout: 20000 });
      await page.waitForFunction(() => window.korvane.scope.lines >= 3, { timeout: 20000 });
      // Something other than the background is drawn on the spectrum's canvas.
      const lit = await page.evaluate(() => {
        const c = document.getElementById('spectrum');
        const data = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
        let n = 0;
        for (let i = 0; i < data.length; i += 4) if (data[i + 2] > 100) n++;
        return n;
      });
      assert.ok(lit > 100, `only ${lit} bright pixels on the spectrum`);
      // The beacon at 14.060 MHz stands out of the sweep.
      const line = await page.evaluate(() => {
        const l = window.korvane.scope.line;
        return { low: l.low, high: l.high, points: Array.from(l.points) };
      });
      const at = Math.round(((14060000 - line.low) / (line.high - line.low)) * (line.points.length - 1));
      const around = line.points.slice(Math.max(0, at - 3), at + 4);
      const median = [...line.points].sort((a, b) => a - b)[line.points.length >> 1];
      assert.ok(Math.max(...around) > median + 20, `beacon ${Math.max(...around)} over a floor of ${median}`);
    });

    await t.test('the page hears the virtual radio and reports a delay', async () => {
      await page.click('#listen');
      const peak = await until(async () => {
        const p = await page.evaluate(() => window.korvane.audio.peak());
        return p && p.db > -60 && Math.abs(p.hz - 1000) < 30 ? p : null;
      }, 'a 1 kHz tone in the analyser', 20000);
      const heardAfter = Date.now() - opened;
      const delay = await until(() => page.evaluate(() => window.korvane.audio.delayMs), 'a delay', 10000);
      assert.ok(delay > 0 && delay < 2000, `delay ${delay} ms`);
      fs.writeFileSync(`${snapshots}/remote-audio.json`, JSON.stringify({ peak, delay_ms: delay, page_to_audio_ms: heardAfter }));
      await page.screenshot({ path: `${snapshots}/remote-radio-phone.png`, fullPage: true });
    });

    await t.test('the page tunes, changes mode and band through the panel', async () => {
      // 7 100 000 Hz on the wire: 05 then the BCD digits, least significant first.
      await page.click('#freq');
      await page.waitForSelector('#freq-input');
      await page.$eval('#freq-input', (e) => { e.value = ''; });
      await page.type('#freq-input', '7100');
      await page.keyboard.press('Enter');
      await until(() => busLog().includes('FE FE 94 E0 05 00 00 10 07 00 FD'), '05 00 00 10 07 00 on the wire');
      await page.waitForFunction(() => window.korvane.state.hz === 7100000);
      await page.click('[data-mode="LSB"]');
      await page.waitForFunction(() => window.korvane.state.mode === 'LSB');
      await until(() => /FE FE 94 E0 06 00/.test(busLog()), 'the mode command on the wire');
      await page.$$eval('#bands button', (buttons) => buttons.find((b) => b.textContent === '20m').click());
      await page.waitForFunction(() => window.korvane.state.hz === 14200000 && window.korvane.state.mode === 'USB');
      await page.setViewport({ width: 1280, height: 800 });
      await page.waitForFunction(() => window.korvane.scope.lines > 0);
      await page.screenshot({ path: `${snapshots}/remote-radio-desktop.png` });
      await page.setViewport({ width: 390, height: 844 });
    });

    await t.test('a listen-only account is refused by the panel, not only by the page', async () => {
      execFileSync('sqlite3', [`${work}/data/memories.db`, "INSERT INTO remote_accounts (name, password_hash, rights, created_utc) SELECT 'ecoute', password_hash, 'listen', 0 FROM remote_accounts WHERE name = 'F4TEST'"]);
      const context = await browser.createBrowserContext();
      const listener = await context.newPage();
      await listener.goto(url, { waitUntil: 'domcontentloaded' });
      await listener.waitForSelector('#view-signin:not([hidden])');
      await listener.type('#signin-name', 'ecoute');
      await listener.type('#signin-password', 'motdepasse');
      await listener.click('#signin-submit');
      await listener.waitForFunction(() => window.korvane.hello && window.korvane.state);
      assert.equal(await listener.$eval('#rights-note', (e) => e.hidden), false);
      // Around the page's own checks, straight on its socket.
      const before = await listener.evaluate(() => window.korvane.state.hz);
      await listener.evaluate(() => {
        window.refusals = [];
        window.korvane.socket.addEventListener('message', (e) => {
          if (typeof e.data === 'string' && JSON.parse(e.data).t === 'result') window.refusals.push(JSON.parse(e.data));
        });
        window.korvane.socket.send(JSON.stringify({ t: 'tune', id: 901, hz: 3650000 }));
        window.korvane.socket.send(JSON.stringify({ t: 'ptt', id: 902, on: true }));
      });
      const refusals = await until(() => listener.evaluate(() => (window.refusals.length >= 2 ? window.refusals : null)),
        'two refusals');
      assert.ok(refusals.every((r) => !r.ok), JSON.stringify(refusals));
      assert.equal(await page.evaluate(() => window.korvane.state.hz), before);
      assert.ok(!busLog().includes('FE FE 94 E0 05 00 00 50 63 00 FD'), '3 650 000 Hz reached the wire');
      assert.ok(!/FE FE 94 E0 1C 00 01 FD/.test(busLog()), 'the transmitter was keyed');
      await context.close();
    });

    await t.test('a WebSocket from another origin or without a session is refused', async () => {
      assert.equal((await websocketHandshake(url, cookie)).status, 101);
      assert.equal((await websocketHandshake('https://evil.example', cookie)).status, 403);
      assert.equal((await websocketHandshake(url, '')).status, 401);
      const api = await request({ path: '/api/etat' });
      assert.equal(JSON.parse(api.body).signed_in, false);
    });

    await t.test('five wrong passwords lock the account, the right one too', async () => {
      const signIn = (password) => {
        const body = JSON.stringify({ name: 'F4TEST', password });
        return request({
          path: '/api/connexion', method: 'POST',
          headers: { 'Content-Type': 'application/json', 'Content-Length': Buffer.byteLength(body), Origin: url,
            Host: `127.0.0.1:${port}` },
        }, body);
      };
      const statuses = [];
      for (let i = 0; i < 5; i++) statuses.push((await signIn('mauvais-mot')).status);
      assert.deepEqual(statuses, [401, 401, 401, 401, 429]);
      const right = await signIn('motdepasse');
      assert.equal(right.status, 429);
      assert.ok(!right.headers['set-cookie']);
    });
  } finally {
    await browser.close();
  }
});
