// The list of uploads keeps itself up to date: it asks /api/latest every few seconds and,
// when a new upload has arrived, fetches the rows of the same view again. Texts are set with
// textContent, never as markup.
'use strict';
(function () {
  const table = document.getElementById('uploads');
  if (!table) return;
  const body = table.tBodies[0];
  const count = document.getElementById('count');
  const live = document.getElementById('live');
  let latest = Number(table.dataset.latest || 0);
  const pollMs = 1500;

  function duration(seconds) {
    if (seconds === null || seconds === undefined || !isFinite(seconds) || seconds < 0) return '\u2013';
    const s = Math.round(seconds);
    const two = (n) => String(n).padStart(2, '0');
    return Math.floor(s / 3600) + ':' + two(Math.floor(s / 60) % 60) + ':' + two(s % 60);
  }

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

  function render(data) {
    const rows = data.uploads.map((u) => {
      const tr = document.createElement('tr');
      tr.dataset.id = String(u.id);
      const href = '/upload/' + encodeURIComponent(String(u.id));
      cell(tr, String(u.id), '', href);
      cell(tr, u.pilot, 'pilot', href);
      if (u.repeat_of) {
        const mark = document.createElement('span');
        mark.className = 'repeat';
        mark.textContent = 'repeat of #' + u.repeat_of;
        tr.lastChild.appendChild(mark);
      }
      cell(tr, String(u.arrived).slice(0, 19).replace('T', ' '), '');
      cell(tr, String(u.rows), 'num');
      cell(tr, duration(u.duration_s), 'num');
      cell(tr, u.signature_given ? u.signature : 'none', u.signature_given ? 'sig given' : 'sig missing');
      return tr;
    });
    body.replaceChildren(...rows);
    count.textContent = data.total === 1 ? '1 upload' : data.total + ' uploads';
  }

  async function poll() {
    try {
      const r = await fetch('/api/latest', { credentials: 'same-origin', cache: 'no-store' });
      if (r.status === 401) {
        live.textContent = 'Signed out \u2013 reload the page to sign in.';
        return;
      }
      if (!r.ok) {
        throw new Error(r.status === 503 ? 'The upload store cannot be read; trying again.'
          : 'The server answered ' + r.status + '; trying again.');
      }
      const now = await r.json();
      if (now.latest !== latest) {
        const q = new URLSearchParams(window.location.search);
        q.set('page', table.dataset.page || '1');
        const l = await fetch('/api/uploads?' + q.toString(), { credentials: 'same-origin', cache: 'no-store' });
        if (l.ok) {
          render(await l.json());
          latest = now.latest;
        }
      }
      live.textContent = 'live, checked ' + new Date().toLocaleTimeString();
      live.className = 'ok';
    } catch (e) {
      live.textContent = e instanceof TypeError ? 'no connection to the server, trying again' : e.message;
      live.className = 'lost';
    }
    window.setTimeout(poll, pollMs);
  }
  window.setTimeout(poll, pollMs);
})();
