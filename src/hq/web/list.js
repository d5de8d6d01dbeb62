// The list of uploads keeps itself up to date: it asks /api/latest every few seconds and,
// when a new upload has arrived or a decision was taken, fetches the rows of the same view
// again. Texts are set with textContent, never as markup.
'use strict';
(function () {
  const table = document.getElementById('uploads');
  if (!table) return;
  const body = table.tBodies[0];
  const count = document.getElementById('count');
  const live = document.getElementById('live');
  let latest = Number(table.dataset.latest || 0);
  let decisions = Number(table.dataset.decisions || 0);
  const haveRoster = table.dataset.roster === '1';
  const lastPerPilot = table.dataset.last === '1';
  const zone = table.dataset.zone || 'UTC';
  const pollMs = 1500;

  // "14:03:07 UTC", "14:03:07 CEST": the clock in the contest's zone, with the zone named.
  function clock(date) {
    try {
      const parts = new Intl.DateTimeFormat('en-GB', {
        timeZone: zone, hour: '2-digit', minute: '2-digit', second: '2-digit', hourCycle: 'h23', timeZoneName: 'short',
      }).formatToParts(date);
      const get = (t) => (parts.find((p) => p.type === t) || {}).value || '';
      const name = zone === 'UTC' ? 'UTC' : get('timeZoneName');
      return get('hour') + ':' + get('minute') + ':' + get('second') + ' ' + name;
    } catch (e) {
      return date.toISOString().slice(11, 19) + ' UTC';
    }
  }

  function duration(seconds) {
    if (seconds === null || seconds === undefined || !isFinite(seconds) || seconds < 0) return '\u2013';
    const s = Math.round(seconds);
    const two = (n) => String(n).padStart(2, '0');
    return Math.floor(s / 3600) + ':' + two(Math.floor(s / 60) % 60) + ':' + two(s % 60);
  }

  function span(className, text) {
    const e = document.createElement('span');
    e.className = className;
    e.textContent = text;
    return e;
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
    return td;
  }

  function render(data) {
    const rows = data.uploads.map((u) => {
      const tr = document.createElement('tr');
      tr.dataset.id = String(u.id);
      if (u.invalid) tr.className = 'invalid';
      const href = '/upload/' + encodeURIComponent(String(u.id));
      cell(tr, String(u.id), 'opt', href);
      const pilot = cell(tr, u.pilot, 'pilot', href);
      if (u.in_roster) {
        const who = [u.name, u.competition_id].filter((t) => t).join(' \u00B7 ');
        if (who) pilot.appendChild(span('who', who));
      } else if (haveRoster) {
        pilot.appendChild(span('mark stranger', 'not in the roster'));
      }
      if (u.repeat_of) pilot.appendChild(span('repeat', 'repeat of #' + u.repeat_of));
      cell(tr, u.arrived_shown || String(u.arrived).slice(0, 19).replace('T', ' '), '');
      cell(tr, String(u.rows), 'num opt');
      cell(tr, duration(u.duration_s), 'num opt');
      const sig = cell(tr, u.signature_check, 'sig ' + u.signature_check);
      sig.title = u.signature_given ? u.signature : 'no signature sent';
      const decision = cell(tr, '', 'decision');
      if (u.invalid) {
        const m = span('mark invalid', 'invalid');
        m.title = u.invalid_reason || '';
        decision.appendChild(m);
      } else if (u.counts) {
        decision.appendChild(span('mark counts', u.chosen ? 'counts (chosen)' : 'counts'));
      }
      return tr;
    });
    body.replaceChildren(...rows);
    const empty = document.getElementById('empty');
    if (empty) empty.hidden = rows.length > 0;
    const noun = lastPerPilot ? (data.total === 1 ? ' pilot' : ' pilots') : (data.total === 1 ? ' upload' : ' uploads');
    count.textContent = data.total + noun;
  }

  async function poll() {
    try {
      const r = await fetch('/api/latest', { credentials: 'same-origin', cache: 'no-store' });
      if (r.status === 401) {
        live.textContent = 'Signed out \u2013 reload the page to sign in.';
        live.className = 'lost';
        return;
      }
      if (!r.ok) {
        throw new Error(r.status === 503 ? 'The upload store cannot be read; trying again.'
          : 'The server answered ' + r.status + '; trying again.');
      }
      const now = await r.json();
      if (now.latest !== latest || now.decisions !== decisions) {
        const q = new URLSearchParams(window.location.search);
        q.set('page', table.dataset.page || '1');
        const l = await fetch('/api/uploads?' + q.toString(), { credentials: 'same-origin', cache: 'no-store' });
        if (l.ok) {
          render(await l.json());
          latest = now.latest;
          decisions = now.decisions;
        }
      }
      live.textContent = 'live, checked ' + clock(new Date());
      live.className = 'ok';
    } catch (e) {
      live.textContent = e instanceof TypeError ? 'no connection to the server, trying again' : e.message;
      live.className = 'lost';
    }
    window.setTimeout(poll, pollMs);
  }
  window.setTimeout(poll, pollMs);
})();
