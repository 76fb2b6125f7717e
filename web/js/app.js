// The page: signing in (or making the first account with the setup code), then the radio as the panel shows it,
// over one WebSocket. Every command goes to the panel, which decides; the page only asks.

import { AudioLink } from './audio.js';
import { Scope } from './scope.js';

const $ = (id) => document.getElementById(id);

const page = {
  socket: null,
  state: null,
  hello: null,
  nextId: 1,
  pendingHz: null, // the frequency asked and not yet shown back
  scope: null,
  audio: null,
  closedByUs: false,
  retry: 0,
};
// Read by the browser tests: what the page shows and hears, never a way in (the panel checks every command).
window.korvane = page;

function show(view) {
  for (const id of ['view-loading', 'view-setup', 'view-signin', 'view-radio']) $(id).hidden = id !== view;
}

let toastTimer = null;
function toast(text, info = false) {
  const t = $('toast');
  t.textContent = text;
  t.className = info ? 'toast info' : 'toast';
  t.hidden = false;
  clearTimeout(toastTimer);
  toastTimer = setTimeout(() => { t.hidden = true; }, 4000);
}

async function post(path, body) {
  const response = await fetch(path, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify(body),
    credentials: 'same-origin',
  });
  let answer = {};
  try { answer = await response.json(); } catch (e) { /* an empty answer */ }
  return { ok: response.ok, status: response.status, ...answer };
}

function fingerprintHint(fingerprint) {
  return `Avant de saisir un mot de passe, vérifiez que l'empreinte SHA-256 du certificat que montre votre navigateur
    est celle du panneau (fenêtre « Accès à distance » ou console de korvane --serve) : ${fingerprint}`;
}

async function start() {
  let state;
  try {
    const response = await fetch('/api/etat', { credentials: 'same-origin' });
    state = await response.json();
  } catch (e) {
    $('view-loading').textContent = 'Le panneau ne répond pas.';
    return;
  }
  $('setup-fingerprint').textContent = fingerprintHint(state.fingerprint);
  $('signin-fingerprint').textContent = fingerprintHint(state.fingerprint);
  if (state.signed_in) return openRadio();
  show(state.setup ? 'view-setup' : 'view-signin');
}

$('setup-form').addEventListener('submit', async (e) => {
  e.preventDefault();
  const error = $('setup-error');
  if ($('setup-password').value !== $('setup-password2').value) {
    error.textContent = 'Les deux mots de passe diffèrent';
    return;
  }
  $('setup-submit').disabled = true;
  const answer = await post('/api/installation', {
    code: $('setup-code').value, name: $('setup-name').value, password: $('setup-password').value,
  });
  $('setup-submit').disabled = false;
  if (!answer.ok) {
    error.textContent = answer.message || `Refusé (${answer.status})`;
    return;
  }
  $('setup-password').value = $('setup-password2').value = '';
  openRadio();
});

$('signin-form').addEventListener('submit', async (e) => {
  e.preventDefault();
  $('signin-submit').disabled = true;
  const answer = await post('/api/connexion', { name: $('signin-name').value, password: $('signin-password').value });
  $('signin-submit').disabled = false;
  if (!answer.ok) {
    $('signin-error').textContent = answer.message || `Refusé (${answer.status})`;
    return;
  }
  $('signin-password').value = '';
  $('signin-error').textContent = '';
  openRadio();
});

$('sign-out').addEventListener('click', async () => {
  page.closedByUs = true;
  if (page.audio) page.audio.stop();
  await post('/api/deconnexion', {});
  location.reload();
});

// Messages wait for the socket while it opens (a click on « Écouter » as the page loads); a few at most.
const outbox = [];
function send(message) {
  if (page.socket && page.socket.readyState === WebSocket.OPEN) page.socket.send(JSON.stringify(message));
  else if (outbox.length < 20) outbox.push(message);
}

// A command for the panel; its answer comes as a result with the same number.
function command(kind, fields = {}) {
  if (!page.hello || !page.hello.command) {
    toast('Votre compte peut écouter et voir, pas commander');
    return;
  }
  send({ t: kind, id: page.nextId++, ...fields });
}

function openRadio() {
  show('view-radio');
  $('sign-out').hidden = false;
  if (!page.scope) {
    page.scope = new Scope($('spectrum'), $('waterfall'), (hz, steps) => {
      if (hz !== null) tune(Math.round(hz / stepHz()) * stepHz());
      else tune(shownHz() + steps * stepHz());
    });
    page.audio = new AudioLink(send, (text, bad) => {
      $('audio-status').textContent = text;
      $('audio-status').className = bad ? 'note error' : 'note';
      $('listen').classList.toggle('active', page.audio.running);
      $('listen').textContent = page.audio.running ? '🔇 Arrêter' : '🔊 Écouter';
    });
    wireControls();
  }
  connect();
}

function connect() {
  const socket = new WebSocket(`wss://${location.host}/ws`);
  socket.binaryType = 'arraybuffer';
  page.socket = socket;
  socket.onopen = () => {
    page.retry = 0;
    while (outbox.length > 0) socket.send(JSON.stringify(outbox.shift()));
  };
  socket.onmessage = (e) => {
    if (typeof e.data !== 'string') {
      const number = page.scope.take(e.data);
      if (number !== null) send({ t: 'ack', line: number });
      return;
    }
    receive(JSON.parse(e.data));
  };
  socket.onclose = (e) => {
    page.socket = null;
    setLink('DÉCONNECTÉ DU PANNEAU', 'off');
    if (page.closedByUs) return;
    if (e.code === 1008) {
      // Signed out, the account removed, or too many messages: back to the sign-in page.
      toast(e.reason ? `Session fermée : ${e.reason}` : 'Session fermée');
      if (page.audio) page.audio.stop();
      setTimeout(() => location.reload(), 1500);
      return;
    }
    page.retry = Math.min(page.retry + 1, 5);
    setTimeout(connect, page.retry * 1000);
  };
}

function receive(m) {
  switch (m.t) {
  case 'hello':
    page.hello = m;
    $('who').textContent = `${m.account} — ${m.command ? 'écouter, commander' : 'écouter'}`;
    $('rights-note').hidden = m.command;
    buildBands(m.bands);
    break;
  case 'state':
    page.state = m;
    render();
    break;
  case 'marks':
    page.scope.setMarks(m.marks);
    break;
  case 'result':
    if (!m.ok) {
      toast(m.message);
      page.pendingHz = null;
      render();
    }
    break;
  case 'notice':
    toast(m.message);
    break;
  case 'audio_offer':
    page.audio.offer(m.sdp);
    break;
  case 'audio_ice':
    page.audio.candidate(m.mline, m.candidate);
    break;
  case 'audio_error':
    $('audio-status').textContent = m.message;
    $('audio-status').className = 'note error';
    break;
  default:
    break;
  }
}

function setLink(text, look) {
  $('link').textContent = text;
  $('link').className = `link ${look}`;
}

function stepHz() { return Number($('step').value); }
function shownHz() { return page.pendingHz ?? (page.state ? page.state.hz : 0); }

function tune(hz) {
  if (!page.state || !Number.isFinite(hz)) return;
  hz = Math.max(30000, Math.min(74800000, Math.round(hz)));
  page.pendingHz = hz;
  renderFrequency();
  command('tune', { hz });
}

function dotted(hz) {
  const digits = String(Math.round(hz)).padStart(8, '0');
  return digits.replace(/\B(?=(\d{3})+(?!\d))/g, '.');
}

function renderFrequency() {
  $('freq').textContent = dotted(shownHz());
}

const S_UNITS = [[0, 'S0'], [12, 'S1'], [27, 'S2'], [40, 'S3'], [54, 'S4'], [68, 'S5'], [82, 'S6'], [95, 'S7'],
  [109, 'S8'], [120, 'S9'], [161, 'S9+20'], [201, 'S9+40'], [241, 'S9+60']];
function sText(s) {
  let text = 'S0';
  for (const [at, name] of S_UNITS) if (s >= at) text = name;
  return text;
}

function render() {
  const s = page.state;
  if (!s) return;
  setLink(s.link, s.connected ? 'on' : s.link === 'DÉCONNECTÉ' ? 'off' : 'away');
  if (page.pendingHz !== null && s.hz === page.pendingHz) page.pendingHz = null;
  renderFrequency();
  $('mode-now').textContent = `${s.mode}${s.data ? '-D' : ''} FIL${s.filter}${s.split ? ' SPLIT' : ''}`;
  $('vfo-a').classList.toggle('active', !s.vfo_b);
  $('vfo-b').classList.toggle('active', s.vfo_b);
  if (s.tx) {
    $('meter-label').textContent = 'Po';
    $('meter-fill').style.width = `${Math.min(100, (s.po / 255) * 100)}%`;
    $('meter-text').textContent = `${Math.round((s.po / 213) * 100)} W`;
  } else {
    $('meter-label').textContent = 'S';
    $('meter-fill').style.width = `${Math.min(100, (s.s / 241) * 100)}%`;
    $('meter-text').textContent = sText(s.s);
  }
  for (const b of document.querySelectorAll('[data-mode]')) b.classList.toggle('active', b.dataset.mode === s.mode);
  $('data').classList.toggle('active', s.data);
  for (const b of document.querySelectorAll('[data-filter]')) b.classList.toggle('active', Number(b.dataset.filter) === s.filter);
  for (const b of document.querySelectorAll('[data-preamp]')) b.classList.toggle('active', Number(b.dataset.preamp) === s.preamp);
  for (const b of document.querySelectorAll('[data-agc]')) b.classList.toggle('active', Number(b.dataset.agc) === s.agc);
  $('att').classList.toggle('active', s.att);
  $('nb').classList.toggle('active', s.nb);
  $('nr').classList.toggle('active', s.nr);
  if (document.activeElement !== $('af')) $('af').value = s.af;
  if (document.activeElement !== $('rf')) $('rf').value = s.rf;
  $('af-text').textContent = Math.round((s.af / 255) * 100);
  $('rf-text').textContent = Math.round((s.rf / 255) * 100);
  for (const b of document.querySelectorAll('#bands button'))
    b.classList.toggle('active', s.hz >= Number(b.dataset.from) && s.hz <= Number(b.dataset.to));
  const seat = { free: 'Personne n\'a la main', you: 'Vous avez la main', panel: 'L\'opérateur du panneau a la main',
    other: `${s.seat_account} a la main` }[s.seat];
  $('seat-text').textContent = seat;
  $('seat-button').hidden = !page.hello || !page.hello.command || s.seat === 'panel' || s.seat === 'other';
  $('seat-button').textContent = s.seat === 'you' ? 'Rendre la main' : 'Prendre la main';
  const canCommand = page.hello && page.hello.command && s.connected && (s.seat === 'free' || s.seat === 'you');
  for (const b of document.querySelectorAll('.controls button, .controls input, .vfo .tune, .vfo-button'))
    b.disabled = !canCommand;
  $('scope-note').textContent = s.scope_refused ? 'Spectre refusé par la radio (menu CI-V USB)' : '';
  page.scope.setState(s);
}

function buildBands(bands) {
  const box = $('bands');
  box.textContent = '';
  bands.forEach((band, index) => {
    const b = document.createElement('button');
    b.textContent = band.label;
    b.dataset.from = band.from;
    b.dataset.to = band.to;
    b.addEventListener('click', () => command('band', { band: index }));
    box.appendChild(b);
  });
  render();
}

// Typed as kHz ("7100", "7100.5") or MHz ("7.1", "14,074"); nothing for anything else.
function readFrequency(text) {
  const t = text.trim().replace(',', '.');
  if (!/^\d+(\.\d+)?$/.test(t)) return null;
  const value = Number(t);
  if (value < 100) return value * 1e6;
  if (value < 100000) return value * 1e3;
  return value;
}

function wireControls() {
  $('up').addEventListener('click', () => tune(shownHz() + stepHz()));
  $('down').addEventListener('click', () => tune(shownHz() - stepHz()));
  $('vfo-a').addEventListener('click', () => command('vfo', { b: false }));
  $('vfo-b').addEventListener('click', () => command('vfo', { b: true }));
  $('freq').addEventListener('click', () => {
    if (!page.hello || !page.hello.command) return;
    $('freq').hidden = true;
    $('freq-form').hidden = false;
    $('freq-input').value = (shownHz() / 1000).toFixed(3);
    $('freq-input').focus();
    $('freq-input').select();
  });
  const closeEntry = () => {
    $('freq-form').hidden = true;
    $('freq').hidden = false;
  };
  $('freq-form').addEventListener('submit', (e) => {
    e.preventDefault();
    const hz = readFrequency($('freq-input').value);
    if (hz === null) toast('Fréquence illisible : en kHz (7100) ou en MHz (7.1)');
    else tune(hz);
    closeEntry();
  });
  $('freq-input').addEventListener('blur', closeEntry);
  $('freq').addEventListener('wheel', (e) => {
    e.preventDefault();
    tune(shownHz() + (e.deltaY < 0 ? 1 : -1) * stepHz());
  }, { passive: false });
  // Arrows tune and change the step, as over the panel's VFO, unless a field is being typed in.
  document.addEventListener('keydown', (e) => {
    if ($('view-radio').hidden || ['INPUT', 'SELECT', 'TEXTAREA'].includes(document.activeElement.tagName)) return;
    const step = $('step');
    if (e.key === 'ArrowUp') tune(shownHz() + stepHz());
    else if (e.key === 'ArrowDown') tune(shownHz() - stepHz());
    else if (e.key === 'ArrowLeft') step.selectedIndex = Math.min(step.options.length - 1, step.selectedIndex + 1);
    else if (e.key === 'ArrowRight') step.selectedIndex = Math.max(0, step.selectedIndex - 1);
    else return;
    e.preventDefault();
  });
  for (const b of document.querySelectorAll('[data-mode]')) b.addEventListener('click', () => command('mode', { mode: b.dataset.mode }));
  $('data').addEventListener('click', () => command('data', { on: !page.state.data }));
  for (const b of document.querySelectorAll('[data-filter]')) b.addEventListener('click', () => command('filter', { filter: Number(b.dataset.filter) }));
  for (const b of document.querySelectorAll('[data-preamp]')) b.addEventListener('click', () => command('preamp', { level: Number(b.dataset.preamp) }));
  for (const b of document.querySelectorAll('[data-agc]')) b.addEventListener('click', () => command('agc', { speed: Number(b.dataset.agc) }));
  $('att').addEventListener('click', () => command('att', { on: !page.state.att }));
  $('nb').addEventListener('click', () => command('nb', { on: !page.state.nb }));
  $('nr').addEventListener('click', () => command('nr', { on: !page.state.nr }));
  $('af').addEventListener('input', () => command('af', { value: Number($('af').value) }));
  $('rf').addEventListener('input', () => command('rf', { value: Number($('rf').value) }));
  $('seat-button').addEventListener('click', () => command(page.state.seat === 'you' ? 'release' : 'take'));
  $('listen').addEventListener('click', () => {
    if (page.audio.running) page.audio.stop();
    else page.audio.start();
  });
  $('volume').addEventListener('input', () => page.audio.setVolume(Number($('volume').value) / 100));
}

start();
