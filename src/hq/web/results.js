// The results keep themselves up to date: /api/results every few seconds, and when its
// version has changed the tables are built again. Texts are set with textContent, never as
// markup.
'use strict';
(function () {
  const holder = document.getElementById('results');
  if (!holder) return;
  const live = document.getElementById('live');
  const pending = document.getElementById('pending');
  let version = holder.dataset.version || '';
  const pollMs = 3000;

  function cell(row, text, className, href) {
    const td = document.createElement('td');
    if (className) td.className = className;
    if (href) {
      const a = document.createElement('a');
      a.href = href;
      a.textContent = text;
      td.appendChild(a);
    } else {
      td.textContent = text;
    }
    row.appendChild(td);
  }

  function nothing(status) {
    return status === 'no valid start' || status === 'no position data';
  }

  function performance(r, task) {
    const s = r.score || {};
    if (nothing(r.status)) return '\u2013';
    if (task && typeof s.speed_kmh === 'number') return s.speed_kmh.toFixed(2) + ' km/h';
    return (typeof s.distance_km === 'number' ? s.distance_km : 0).toFixed(2) + ' km';
  }

  function render(data) {
    const task = data.rules === 'task';
    const parts = [];
    if (data.classes.length === 0) {
      const p = document.createElement('p');
      p.className = 'empty';
      p.textContent = 'No results yet.';
      parts.push(p);
    }
    for (const c of data.classes) {
      if (c.class || data.classes.length > 1) {
        const h2 = document.createElement('h2');
        h2.textContent = c.class || 'No class';
        parts.push(h2);
      }
      const table = document.createElement('table');
      table.className = 'results';
      const head = table.createTHead().insertRow();
      for (const [text, cls] of [['Rank', 'num'], ['Pilot', ''], [task ? 'Speed or distance' : 'Distance', 'num'],
                                 ['Points', 'num'], ['Status', ''], ['Handicap', 'num opt']]) {
        const th = document.createElement('th');
        th.textContent = text;
        if (cls) th.className = cls;
        head.appendChild(th);
      }
      const body = table.createTBody();
      for (const r of c.results) {
        const tr = body.insertRow();
        tr.dataset.upload = String(r.upload);
        cell(tr, String(r.rank), 'num');
        cell(tr, r.pilot, 'pilot', '/upload/' + encodeURIComponent(String(r.upload)));
        if (r.competition_id) {
          const who = document.createElement('span');
          who.className = 'who';
          who.textContent = r.competition_id;
          tr.lastChild.appendChild(who);
        }
        cell(tr, performance(r, task), 'num');
        cell(tr, String(Math.round(r.points)), 'num');
        const s = r.score || {};
        let status = r.status;
        if (!task && !nothing(r.status) && s.type) status = s.type + (s.closed ? ' (closed)' : '');
        cell(tr, status, 'status-' + r.status.replace(/ /g, '-'));
        cell(tr, Number(r.handicap).toFixed(1), 'num opt');
      }
      parts.push(table);
    }
    holder.replaceChildren(...parts);
    pending.textContent = data.pending > 0 ? data.pending + ' upload(s) still being scored.' : '';
  }

  async function poll() {
    try {
      const r = await fetch('/api/results', { credentials: 'same-origin', cache: 'no-store' });
      if (r.status === 401) {
        live.textContent = 'Signed out \u2013 reload the page to sign in.';
        return;
      }
      if (r.ok) {
        const data = await r.json();
        // A task set elsewhere changes the whole page: load it again.
        if ((data.rules === 'task') !== (holder.dataset.task === '1')) {
          window.location.reload();
          return;
        }
        if (data.version !== version) {
          render(data);
          version = data.version;
        }
        live.textContent = 'live, checked ' + new Date().toLocaleTimeString();
        live.className = 'ok';
      }
    } catch (e) {
      live.textContent = 'no connection to the server, trying again';
      live.className = 'lost';
    }
    window.setTimeout(poll, pollMs);
  }
  window.setTimeout(poll, pollMs);
})();
