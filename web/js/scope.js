// The scope drawn from the radio's sweeps: the spectrum with the passband, the tuned frequency and the stations
// named on the band, and the waterfall below it. A click (or a tap) on either tunes there.

const POINT_MAX = 160;

// Blue to yellow, as the panel's classic map.
function classic(t) {
  const stops = [[0, 0, 0, 40], [0.25, 0, 40, 160], [0.5, 0, 170, 200], [0.75, 240, 220, 0], [1, 255, 255, 200]];
  for (let i = 1; i < stops.length; i++) {
    if (t <= stops[i][0]) {
      const a = stops[i - 1], b = stops[i];
      const f = (t - a[0]) / (b[0] - a[0]);
      return [a[1] + f * (b[1] - a[1]), a[2] + f * (b[2] - a[2]), a[3] + f * (b[3] - a[3])];
    }
  }
  return stops[stops.length - 1].slice(1);
}
const PALETTE = Array.from({ length: 256 }, (_, i) => classic(i / 255));

export class Scope {
  constructor(spectrum, waterfall, onTune) {
    this.spectrum = spectrum;
    this.waterfall = waterfall;
    this.onTune = onTune;
    this.line = null;
    this.state = null;
    this.marks = [];
    this.floor = 30;
    this.peak = 110;
    this.lines = 0;
    for (const canvas of [spectrum, waterfall]) {
      canvas.addEventListener('click', (e) => this.click(canvas, e));
      canvas.addEventListener('wheel', (e) => {
        e.preventDefault();
        this.onTune(null, e.deltaY < 0 ? 1 : -1);
      }, { passive: false });
    }
    window.addEventListener('resize', () => this.fit());
    this.fit();
  }

  fit() {
    for (const canvas of [this.spectrum, this.waterfall]) {
      const width = Math.max(100, Math.round(canvas.clientWidth * (window.devicePixelRatio || 1)));
      const height = Math.max(60, Math.round(canvas.clientHeight * (window.devicePixelRatio || 1)));
      if (canvas.width !== width || canvas.height !== height) {
        canvas.width = width;
        canvas.height = height;
      }
    }
    this.draw();
  }

  click(canvas, e) {
    if (!this.line || this.line.outOfRange) return;
    const rect = canvas.getBoundingClientRect();
    const x = (e.clientX - rect.left) / rect.width;
    this.onTune(this.line.low + x * (this.line.high - this.line.low), 0);
  }

  setState(state) {
    this.state = state;
    this.draw();
  }

  setMarks(marks) {
    this.marks = marks;
    this.draw();
  }

  // A binary sweep: see the panel's scope_frame().
  take(buffer) {
    const view = new DataView(buffer);
    if (view.byteLength < 24 || view.getUint8(0) !== 1) return null;
    const points = new Uint8Array(buffer, 24);
    this.line = {
      outOfRange: (view.getUint8(1) & 1) !== 0,
      number: view.getUint32(4, true),
      low: view.getFloat64(8, true),
      high: view.getFloat64(16, true),
      points,
    };
    this.lines++;
    this.follow(points);
    this.draw();
    this.addRow(points);
    return this.line.number;
  }

  // The noise floor slowly, the strongest signal quickly up and slowly down.
  follow(points) {
    const sorted = Array.from(points).sort((a, b) => a - b);
    const noise = sorted[Math.floor(sorted.length * 0.2)];
    const top = sorted[sorted.length - 1];
    this.floor += (noise - this.floor) * 0.1;
    this.peak += (top - this.peak) * (top > this.peak ? 0.5 : 0.02);
  }

  xOf(hz, width) {
    return ((hz - this.line.low) / (this.line.high - this.line.low)) * width;
  }

  draw() {
    const c = this.spectrum.getContext('2d');
    const w = this.spectrum.width, h = this.spectrum.height;
    c.fillStyle = '#05050a';
    c.fillRect(0, 0, w, h);
    if (!this.line) {
      c.fillStyle = '#9a9aa6';
      c.font = `${Math.round(h / 10)}px sans-serif`;
      c.fillText('En attente du spectre de la radio…', 10, h / 2);
      return;
    }
    const { points, outOfRange } = this.line;
    if (outOfRange) {
      c.fillStyle = '#ffc107';
      c.font = `${Math.round(h / 10)}px sans-serif`;
      c.fillText('Hors de la plage fixe du spectre', 10, h / 2);
      return;
    }
    const labelBand = Math.round(h * 0.22);
    const plotTop = labelBand;
    const plotH = h - plotTop;
    // The passband, behind the trace.
    if (this.state) {
      const a = this.xOf(this.state.pb_low, w), b = this.xOf(this.state.pb_high, w);
      c.fillStyle = 'rgba(33,150,243,0.18)';
      c.fillRect(Math.min(a, b), plotTop, Math.abs(b - a), plotH);
    }
    c.beginPath();
    c.moveTo(0, h);
    for (let i = 0; i < points.length; i++) {
      const x = (i / (points.length - 1)) * w;
      const y = h - (Math.min(points[i], POINT_MAX) / POINT_MAX) * plotH;
      c.lineTo(x, y);
    }
    c.lineTo(w, h);
    c.closePath();
    c.fillStyle = 'rgba(0,200,255,0.25)';
    c.fill();
    c.strokeStyle = '#4fc3f7';
    c.lineWidth = Math.max(1, w / 600);
    c.stroke();
    // The tuned frequency.
    if (this.state) {
      const x = this.xOf(this.state.hz, w);
      c.strokeStyle = '#ff5252';
      c.beginPath();
      c.moveTo(x, plotTop);
      c.lineTo(x, h);
      c.stroke();
    }
    this.drawMarks(c, w, labelBand);
  }

  // The stations on the air and the memories, named as the panel names them: ● heard, ○ not heard, ★ a memory.
  drawMarks(c, w, band) {
    const size = Math.max(10, Math.round(band / 2.4));
    c.font = `${size}px sans-serif`;
    c.textBaseline = 'top';
    const rows = [-Infinity, -Infinity];
    for (const mark of this.marks) {
      if (mark.hz < this.line.low || mark.hz > this.line.high) continue;
      const x = this.xOf(mark.hz, w);
      const text = `${mark.memory ? '★' : mark.heard ? '●' : '○'} ${mark.text}`;
      const width = Math.min(c.measureText(text).width, w / 3);
      let left = Math.max(0, Math.min(w - width, x - width / 2));
      const row = rows[0] <= left ? 0 : rows[1] <= left ? 1 : -1;
      c.strokeStyle = 'rgba(255,255,255,0.35)';
      c.beginPath();
      c.moveTo(x, band - 3);
      c.lineTo(x, band + 4);
      c.stroke();
      if (row < 0) continue;
      rows[row] = left + width + 6;
      c.fillStyle = mark.memory ? '#ffd54f' : mark.heard ? '#69f0ae' : '#b0bec5';
      c.fillText(text, left, 2 + row * (size + 2), w / 3);
    }
  }

  addRow(points) {
    const c = this.waterfall.getContext('2d');
    const w = this.waterfall.width, h = this.waterfall.height;
    c.drawImage(this.waterfall, 0, 0, w, h - 1, 0, 1, w, h - 1);
    const row = c.createImageData(w, 1);
    const span = Math.max(10, this.peak - this.floor);
    for (let x = 0; x < w; x++) {
      const v = this.line.outOfRange ? 0 : points[Math.min(points.length - 1, Math.floor((x / w) * points.length))];
      const t = Math.max(0, Math.min(1, (v - this.floor) / span));
      const [r, g, b] = PALETTE[Math.round(t * 255)];
      row.data[x * 4] = r;
      row.data[x * 4 + 1] = g;
      row.data[x * 4 + 2] = b;
      row.data[x * 4 + 3] = 255;
    }
    c.putImageData(row, 0, 0);
  }
}
