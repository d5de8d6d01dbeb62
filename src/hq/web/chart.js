// The upload page's chart: uPlot over the rows API (every line at once, as columns). The time
// axis is UTC where a column holds the zulu time, else the elapsed time, else the line; one
// value axis per unit. Drag to zoom, the wheel to zoom, Shift + drag to pan, double-click to
// see everything again. The colours are the channel swatches' of the style sheet.
'use strict';
(function () {
  const box = document.getElementById('chart');
  if (!box || typeof uPlot === 'undefined') return;
  const id = box.dataset.upload;
  const wanted = (box.dataset.channels || '').split(',').filter((t) => t).map(Number);

  const namedUnits = { agl: 'ft', msl: 'ft', hdg: '\u00B0', kias: 'kn', ktas: 'kn', 'lat.': '\u00B0', 'lon.': '\u00B0', vvi: 'ft/min' };
  const tokenUnits = { ftmsl: 'ft', ftagl: 'ft', ft: 'ft', kias: 'kn', ktas: 'kn', ktgs: 'kn', kt: 'kn', kts: 'kn', knots: 'kn',
    deg: '\u00B0', degt: '\u00B0', degm: '\u00B0', fpm: 'ft/min', mph: 'mph', mps: 'm/s', sec: 's', secs: 's', time: 's',
    meters: 'm', m: 'm', km: 'km', nm: 'NM', pct: '%', percent: '%', g: 'g', lb: 'lb', kg: 'kg', inhg: 'inHg', psi: 'psi',
    rpm: 'rpm', degc: '\u00B0C', degf: '\u00B0F', hour: 'h', hours: 'h' };

  // X-Plane writes "name,unit" ("__alt,ftmsl"); the contest upload's own columns have plain names.
  function unitOf(name) {
    const n = name.trim().toLowerCase();
    if (namedUnits[n] !== undefined) return namedUnits[n];
    const comma = n.lastIndexOf(',');
    if (comma < 0) return '';
    const token = n.slice(comma + 1).replace(/_/g, '').trim();
    return tokenUnits[token] !== undefined ? tokenUnits[token] : token;
  }
  function labelOf(name) {
    const comma = name.indexOf(',');
    const base = (comma < 0 ? name : name.slice(0, comma)).replace(/^_+/, '').trim();
    return base || name;
  }
  function colour(c) {
    const label = document.querySelector('label.c' + c);
    const bg = label ? getComputedStyle(label, '::before').backgroundColor : '';
    return bg || '#1f5fbf';
  }
  function hms(seconds) {
    const s = Math.round(seconds);
    const sign = s < 0 ? '-' : '';
    const a = Math.abs(s);
    const two = (n) => String(n).padStart(2, '0');
    return sign + Math.floor(a / 3600) + ':' + two(Math.floor(a / 60) % 60) + ':' + two(a % 60);
  }

  // Seconds of a UTC day to seconds since the epoch. The flight ends about when it is sent: a
  // first time later than the arrival's means the flight began the day before.
  function utcSeconds(secondsOfDay, arrivedText) {
    const arrived = new Date(arrivedText);
    let base = Date.UTC(arrived.getUTCFullYear(), arrived.getUTCMonth(), arrived.getUTCDate()) / 1000;
    const first = secondsOfDay.find((t) => t !== null);
    if (first !== undefined && first > (arrived.getTime() / 1000 - base) + 1800) base -= 86400;
    return secondsOfDay.map((t) => (t === null ? null : base + t));
  }

  function timeAxis(data) {
    // The times the client sent with the rows come first.
    if (data.times && data.times.seconds.length === data.count) {
      if (data.times.kind === 'utc') return { kind: 'utc', values: utcSeconds(data.times.seconds, data.arrived), label: 'Time (UTC)' };
      return { kind: 'elapsed', values: data.times.seconds, label: 'Elapsed time' };
    }
    const names = data.channels.map((n) => n.toLowerCase());
    const zulu = names.findIndex((n) => n.includes('zulu'));
    if (zulu >= 0) {
      // Decimal hours of the UTC day, going on past 24 after midnight.
      let previous = null;
      let day = 0;
      const seconds = data.columns[zulu].map((h) => {
        if (h === null) return null;
        if (previous !== null && h < previous - 12) day += 86400;
        previous = h;
        return day + h * 3600;
      });
      return { kind: 'utc', values: utcSeconds(seconds, data.arrived), label: 'Time (UTC)' };
    }
    const elapsed = names.findIndex((n) => n.includes('time') && !n.includes('local'));
    if (elapsed >= 0) return { kind: 'elapsed', values: data.columns[elapsed], label: 'Elapsed time' };
    return { kind: 'line', values: data.columns[0].map((_, i) => i + 1), label: 'Line' };
  }

  // uPlot wants x ascending and present: lines without a time, or going back, are left out.
  function ordered(x, columns) {
    const keep = [];
    let last = -Infinity;
    for (let i = 0; i < x.length; i++) {
      if (x[i] === null || x[i] < last) continue;
      last = x[i];
      keep.push(i);
    }
    return [keep.map((i) => x[i]), ...columns.map((col) => keep.map((i) => col[i]))];
  }

  function wheelAndPan(u, full) {
    const clamp = (min, max) => {
      const span = Math.min(max - min, full.max - full.min);
      if (min < full.min) { min = full.min; max = min + span; }
      if (max > full.max) { max = full.max; min = max - span; }
      return [min, max];
    };
    u.over.addEventListener('wheel', (e) => {
      e.preventDefault();
      const rect = u.over.getBoundingClientRect();
      const at = u.posToVal(e.clientX - rect.left, 'x');
      const factor = e.deltaY < 0 ? 0.75 : 1 / 0.75;
      const min = at - (at - u.scales.x.min) * factor;
      const max = at + (u.scales.x.max - at) * factor;
      const [a, b] = clamp(min, max);
      u.setScale('x', { min: a, max: b });
    }, { passive: false });
    u.over.addEventListener('mousedown', (e) => {
      if (!e.shiftKey && e.button !== 1) return;
      e.preventDefault();
      e.stopPropagation();
      const startX = e.clientX;
      const min0 = u.scales.x.min;
      const max0 = u.scales.x.max;
      const perPixel = (max0 - min0) / u.over.getBoundingClientRect().width;
      const move = (m) => {
        const shift = (startX - m.clientX) * perPixel;
        const [a, b] = clamp(min0 + shift, max0 + shift);
        u.setScale('x', { min: a, max: b });
      };
      const up = () => {
        document.removeEventListener('mousemove', move);
        document.removeEventListener('mouseup', up);
      };
      document.addEventListener('mousemove', move);
      document.addEventListener('mouseup', up);
    }, true);
  }

  function draw(data) {
    const time = timeAxis(data);
    const chosen = wanted.filter((c) => c >= 1 && c <= data.channels.length);
    const table = ordered(time.values, chosen.map((c) => data.columns[c - 1]));
    const units = [];
    const series = [{
      label: time.label,
      value: (u, v) => (v === null || v === undefined ? '\u2013'
        : time.kind === 'utc' ? new Date(v * 1000).toISOString().slice(11, 19) + ' UTC'
          : time.kind === 'elapsed' ? hms(v) : String(v)),
    }];
    const axes = [{
      label: time.label,
      stroke: '#33404c',
      grid: { stroke: '#e4e8ec', width: 1 },
      ticks: { stroke: '#c9d1d9' },
      values: time.kind === 'elapsed' ? (u, vals) => vals.map(hms) : undefined,
    }];
    const scales = { x: { time: time.kind === 'utc' } };
    for (const c of chosen) {
      const name = data.channels[c - 1];
      const unit = unitOf(name);
      let k = units.indexOf(unit);
      if (k < 0) {
        k = units.length;
        units.push(unit);
        scales['u' + k] = { auto: true };
        axes.push({
          scale: 'u' + k,
          side: k % 2 === 0 ? 3 : 1,
          label: unit || 'value',
          stroke: '#33404c',
          size: 64,
          grid: { show: k === 0, stroke: '#e4e8ec', width: 1 },
          ticks: { stroke: '#c9d1d9' },
        });
      }
      series.push({
        label: labelOf(name) + (unit ? ' (' + unit + ')' : ''),
        stroke: colour(c),
        width: 1.5,
        scale: 'u' + k,
        points: { show: false },
      });
    }
    const width = () => Math.max(280, Math.floor(box.clientWidth));
    const height = () => Math.round(Math.min(520, Math.max(260, width() * 0.55)));
    const options = {
      width: width(),
      height: height(),
      series,
      axes,
      scales,
      tzDate: (ts) => uPlot.tzDate(new Date(ts * 1000), 'Etc/UTC'),
      cursor: { drag: { x: true, y: false } },
      legend: { live: true },
    };
    box.textContent = '';
    const u = new uPlot(options, table, box);
    const xs = table[0];
    if (xs.length > 1) wheelAndPan(u, { min: xs[0], max: xs[xs.length - 1] });
    const hint = document.createElement('p');
    hint.className = 'hint';
    hint.textContent = 'Drag across the chart to zoom in, or use the wheel; Shift + drag pans; a double click shows everything.';
    box.appendChild(hint);
    new ResizeObserver(() => {
      if (Math.abs(u.width - width()) > 2) u.setSize({ width: width(), height: height() });
    }).observe(box);
    backToTheLink();
    box.dataset.ready = String(xs.length);
  }

  // A link to a part of the page (the data table's pages, the decisions) lands there once the
  // chart has taken its room, unless the reader has moved on meanwhile.
  let moved = false;
  for (const e of ['wheel', 'keydown', 'mousedown', 'touchstart']) window.addEventListener(e, () => { moved = true; }, { once: true });
  function backToTheLink() {
    const target = location.hash.length > 1 ? document.getElementById(location.hash.slice(1)) : null;
    if (target && !moved && Math.abs(target.getBoundingClientRect().top) > 4) target.scrollIntoView();
  }

  box.textContent = 'Loading the chart\u2026';
  fetch('/api/uploads/' + encodeURIComponent(id) + '/rows?format=columns', { credentials: 'same-origin', cache: 'no-store' })
    .then((r) => (r.ok ? r.json() : Promise.reject(new Error('status ' + r.status))))
    .then(draw)
    .catch((e) => { box.textContent = 'The chart could not be loaded (' + e.message + ').'; });
})();
