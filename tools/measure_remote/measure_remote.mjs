// Measures the remote access with headless chromium pages against korvane_measure_remote (started here):
//   - the delay from the audio block the server is handed to the click's arrival in the page's analyser;
//   - the time from opening the page (signed in) to hearing audio;
//   - bytes a second to one page (WebSocket: state and scope at the radio's full rate; WebRTC: audio);
//   - the server's CPU (its process, % of one core) with no page, one page and three pages listening.
// Usage: node tools/measure_remote/measure_remote.mjs BUILD_DIR [SECONDS]
// puppeteer-core comes from .cache/browser-tests (tests/remote/browser/run-browser-tests.sh installs it).

import { createRequire } from 'node:module';
import { spawn } from 'node:child_process';
import crypto from 'node:crypto';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import readline from 'node:readline';

const here = path.resolve(path.dirname(new URL(import.meta.url).pathname), '../..');
const build = path.resolve(process.argv[2] || `${here}/build`);
const seconds = Number(process.argv[3] || 20);
const require = createRequire(`${here}/.cache/browser-tests/node_modules/`);
const puppeteer = require('puppeteer-core');

const server = spawn(`${build}/tools/measure_remote/korvane_measure_remote`, [], { stdio: ['pipe', 'pipe', 'inherit'] });
const lines = readline.createInterface({ input: server.stdout });
const waiting = [];
lines.on('line', (line) => waiting.shift()?.(JSON.parse(line)));
const nextLine = () => new Promise((resolve) => waiting.push(resolve));
const stats = () => { server.stdin.write('stats\n'); return nextLine(); };
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

const info = await nextLine();
const pem = fs.readFileSync(info.certificate, 'utf8');
const spki = crypto.createHash('sha256')
  .update(new crypto.X509Certificate(pem).publicKey.export({ type: 'spki', format: 'der' })).digest('base64');
const browser = await puppeteer.launch({
  executablePath: '/usr/bin/chromium',
  headless: 'new',
  args: ['--no-sandbox', `--ignore-certificate-errors-spki-list=${spki}`, '--autoplay-policy=no-user-gesture-required',
    '--use-fake-ui-for-media-stream', '--disable-gpu', '--disable-features=WebRtcHideLocalIpsWithMdns'],
});

// Signs in once; every page after shares the cookie, as tabs of one browser do.
async function signIn() {
  const page = await browser.newPage();
  await page.goto(info.url, { waitUntil: 'domcontentloaded' });
  await page.waitForSelector('#view-signin:not([hidden])');
  await page.type('#signin-name', info.account);
  await page.type('#signin-password', info.password);
  await page.click('#signin-submit');
  await page.waitForSelector('#view-radio:not([hidden])');
  return page;
}

// Opens the page, listens, and watches the analyser for the clicks (polled every 2 ms: the onset within ~3 ms).
async function listen(page) {
  await page.evaluate(() => {
    window.onsets = [];
    window.firstSound = null;
    window.watch = setInterval(() => {
      const a = window.korvane.audio;
      if (!a || !a.analyser) return;
      const data = new Float32Array(256);
      a.analyser.getFloatTimeDomainData(data);
      let peak = 0;
      for (const v of data) peak = Math.max(peak, Math.abs(v));
      const now = performance.timeOrigin + performance.now();
      if (peak > 0.002 && window.firstSound === null) window.firstSound = now;
      if (peak > 0.2 && (window.onsets.length === 0 || now - window.onsets[window.onsets.length - 1] > 500))
        window.onsets.push(now - (a.context.outputLatency || 0) * 0);
    }, 2);
  });
  await page.click('#listen');
}

function median(values) {
  const v = [...values].sort((a, b) => a - b);
  return v.length ? v[v.length >> 1] : NaN;
}

async function cpuOver(ms) {
  const before = await stats();
  const start = Date.now();
  await sleep(ms);
  const after = await stats();
  return { percent: (100 * (after.cpu_s - before.cpu_s)) / ((Date.now() - start) / 1000), before, after };
}

const result = { load_average: os.loadavg().map((x) => x.toFixed(2)).join(' '), seconds };
result.cpu_no_page = (await cpuOver(seconds * 1000)).percent;

async function heard(page) {
  await page.waitForFunction(() => window.firstSound !== null, { timeout: 20000 }).catch(async (e) => {
    console.error('no sound:', await page.$eval('#audio-status', (el) => el.textContent));
    console.error(await page.evaluate(async () => {
      const out = [];
      (await window.korvane.audio.pc.getStats()).forEach((s) => {
        if (s.type.includes('candidate')) out.push(`${s.type} ${s.address || ''}:${s.port || ''} ${s.state || ''}`);
      });
      const pc = window.korvane.audio.pc;
      return `${out.join(' | ')} offer=${!!pc.remoteDescription} gathering=${pc.iceGatheringState} ` +
        `signaling=${pc.signalingState} ice=${pc.iceConnectionState} local=${pc.localDescription?.sdp.match(/a=candidate.*/g)}`;
    }));
    throw e;
  });
}

const first = await signIn();
await first.reload({ waitUntil: 'domcontentloaded' });
const opened = Date.now();
await first.waitForSelector('#view-radio:not([hidden])');
await listen(first);
await heard(first);
result.page_to_audio_ms = (await first.evaluate(() => window.firstSound)) - opened;
await first.waitForFunction(() => window.onsets.length >= 3, { timeout: 20000 });

const one = await cpuOver(seconds * 1000);
result.cpu_one_page = one.percent;
const rtp = await first.evaluate(async () => {
  let bytes = 0;
  (await window.korvane.audio.pc.getStats()).forEach((s) => {
    if (s.type === 'inbound-rtp' && s.kind === 'audio') bytes = s.bytesReceived + (s.headerBytesReceived || 0);
  });
  return bytes;
});
await sleep(seconds * 1000);
const rtpAfter = await first.evaluate(async () => {
  let bytes = 0;
  (await window.korvane.audio.pc.getStats()).forEach((s) => {
    if (s.type === 'inbound-rtp' && s.kind === 'audio') bytes = s.bytesReceived + (s.headerBytesReceived || 0);
  });
  return bytes;
});
const wsAfter = await stats();
result.ws_bytes_per_s_one_page = Math.round((wsAfter.ws_bytes - one.after.ws_bytes) / seconds);
result.rtp_bytes_per_s = Math.round((rtpAfter - rtp) / seconds);
result.scope_frames_sent_per_s = Math.round((wsAfter.scope_sent - one.after.scope_sent) / seconds);

// The delay of each click heard: its time in the page less the time the server was handed its block.
const onsets = await first.evaluate(() => window.onsets);
const clicks = wsAfter.clicks;
const delays = [];
for (const onset of onsets) {
  const sent = clicks.filter((c) => c <= onset).pop();
  if (sent !== undefined && onset - sent < 1000) delays.push(onset - sent);
}
result.click_delay_ms = { median: Math.round(median(delays)), min: Math.round(Math.min(...delays)),
  max: Math.round(Math.max(...delays)), count: delays.length };
result.page_reported_delay_ms = await first.evaluate(() => window.korvane.audio.delayMs);

const others = [];
for (let i = 0; i < 2; i++) {
  const page = await browser.newPage();
  await page.goto(info.url, { waitUntil: 'domcontentloaded' });
  await page.waitForSelector('#view-radio:not([hidden])');
  await listen(page);
  await heard(page);
  others.push(page);
}
result.cpu_three_pages = (await cpuOver(seconds * 1000)).percent;
result.cpu_one_page_added = result.cpu_one_page - result.cpu_no_page;
result.cpu_three_pages_added = result.cpu_three_pages - result.cpu_no_page;
for (const key of Object.keys(result)) if (typeof result[key] === 'number') result[key] = Math.round(result[key] * 100) / 100;
console.log(JSON.stringify(result, null, 2));

await browser.close();
server.stdin.end();
await new Promise((r) => server.on('exit', r));
