// The radio's audio over WebRTC: the panel offers, the page answers; the track goes to Web Audio for the volume
// and a level analyser, and the delay is estimated from the connection's own statistics.

// What the panel adds before the network: the capture's fragment and one Opus frame.
const PANEL_MS = 40;

export class AudioLink {
  constructor(send, onStatus) {
    this.send = send;
    this.onStatus = onStatus;
    this.pc = null;
    this.context = null;
    this.gain = null;
    this.analyser = null;
    this.element = null;
    this.delayMs = null;
    this.volume = 0.8;
    this.timer = null;
    this.startedAt = 0;
    this.heardAt = null;
  }

  get running() { return this.pc !== null; }

  async start() {
    this.stop();
    this.startedAt = performance.now();
    this.heardAt = null;
    this.context = new AudioContext({ latencyHint: 'interactive' });
    this.gain = this.context.createGain();
    this.gain.gain.value = this.volume;
    this.analyser = this.context.createAnalyser();
    this.analyser.fftSize = 4096;
    this.gain.connect(this.context.destination);
    this.pc = new RTCPeerConnection({ iceServers: [] });
    let described;
    this.described = new Promise((resolve) => { described = resolve; });
    this.describedNow = described;
    this.pc.onicecandidate = (e) => {
      if (e.candidate && e.candidate.candidate)
        this.send({ t: 'audio_ice', mline: e.candidate.sdpMLineIndex || 0, candidate: e.candidate.candidate });
    };
    this.pc.ontrack = (e) => this.play(e.streams[0] || new MediaStream([e.track]));
    this.pc.oniceconnectionstatechange = () => this.iceChanged();
    this.onStatus('Connexion audio…');
    this.send({ t: 'audio_start' });
    // No path at all (UDP blocked, a firewall): said plainly rather than waited for.
    this.noPath = setTimeout(() => {
      if (this.pc && !['connected', 'completed'].includes(this.pc.iceConnectionState))
        this.onStatus('Pas de chemin WebRTC (UDP bloqué ?) : pas d\'audio', true);
    }, 10000);
  }

  async offer(sdp) {
    if (!this.pc) return;
    const pc = this.pc;
    await pc.setRemoteDescription({ type: 'offer', sdp });
    this.describedNow();
    const answer = await pc.createAnswer();
    await pc.setLocalDescription(answer);
    this.send({ t: 'audio_answer', sdp: pc.localDescription.sdp });
  }

  async candidate(mline, candidate) {
    if (!this.pc) return;
    const pc = this.pc;
    try {
      // The panel's candidates may come before its offer is taken in: they wait for it.
      await this.described;
      await pc.addIceCandidate({ candidate, sdpMLineIndex: mline });
    } catch (e) {
      // A candidate the browser cannot use is not a failure of the link.
    }
  }

  play(stream) {
    // Chromium feeds Web Audio from a remote track only while a media element plays it too (muted here).
    this.element = new Audio();
    this.element.muted = true;
    this.element.srcObject = stream;
    this.element.play().catch(() => {});
    const source = this.context.createMediaStreamSource(stream);
    source.connect(this.gain);
    source.connect(this.analyser);
    this.context.resume();
    this.timer = setInterval(() => this.measure(), 1000);
  }

  iceChanged() {
    const state = this.pc ? this.pc.iceConnectionState : 'closed';
    if (state === 'connected' || state === 'completed') this.onStatus('Audio connecté');
    else if (state === 'failed') this.onStatus('Pas de chemin WebRTC (UDP bloqué ?) : pas d\'audio', true);
    else if (state === 'disconnected') this.onStatus('Audio interrompu…', true);
  }

  // Network (half the round trip), the jitter buffer, the output: what the page can see of the delay.
  async measure() {
    if (!this.pc) return;
    const stats = await this.pc.getStats();
    let jitter = 0, rtt = 0, level = 0;
    stats.forEach((s) => {
      if (s.type === 'inbound-rtp' && s.kind === 'audio' && s.jitterBufferEmittedCount > 0) {
        jitter = (s.jitterBufferDelay / s.jitterBufferEmittedCount) * 1000;
        level = s.audioLevel || 0;
      }
      if (s.type === 'candidate-pair' && s.state === 'succeeded' && s.currentRoundTripTime)
        rtt = s.currentRoundTripTime * 1000;
    });
    if (level > 0 && this.heardAt === null) this.heardAt = performance.now();
    if (!['connected', 'completed'].includes(this.pc.iceConnectionState)) return;
    const output = ((this.context.outputLatency || 0) + (this.context.baseLatency || 0)) * 1000;
    this.delayMs = Math.round(PANEL_MS + rtt / 2 + jitter + output);
    this.send({ t: 'audio_delay', ms: this.delayMs });
    this.onStatus(`Audio connecté — délai ≈ ${this.delayMs} ms`);
  }

  setVolume(v) {
    this.volume = v;
    if (this.gain) this.gain.gain.value = v;
  }

  // The strongest frequency the analyser hears, and its level (dB).
  peak() {
    if (!this.analyser) return null;
    const bins = new Float32Array(this.analyser.frequencyBinCount);
    this.analyser.getFloatFrequencyData(bins);
    let best = 0;
    for (let i = 1; i < bins.length; i++) if (bins[i] > bins[best]) best = i;
    return { hz: (best * this.context.sampleRate) / this.analyser.fftSize, db: bins[best] };
  }

  stop() {
    clearInterval(this.timer);
    clearTimeout(this.noPath);
    this.timer = null;
    if (this.pc) {
      this.pc.close();
      this.pc = null;
      this.send({ t: 'audio_stop' });
    }
    if (this.element) {
      this.element.srcObject = null;
      this.element = null;
    }
    if (this.context) {
      this.context.close();
      this.context = null;
    }
    this.delayMs = null;
    this.onStatus('Audio arrêté');
  }
}
