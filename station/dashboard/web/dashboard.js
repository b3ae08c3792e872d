'use strict';
// What every page of the dashboard shares: elements built from the records' data as text
// (never as markup, so no record can add script or markup to a page), questions to the
// server's JSON API, figures and links, the charts' look, and the page's state on <html>
// (data-state: loading, ready or error; data-renders counts the renderings; data-ready-ms
// is when it first stood complete) for whoever watches the page.
const Dash = (() => {
  const routes = [];
  const charts = [];
  const main = () => document.getElementById('page');

  // An element with attributes and children. Children that are not nodes become text.
  // Event handlers go in props.on ({click: fn}); attribute names starting "on" are refused.
  function el(tag, props, ...children) {
    const node = document.createElement(tag);
    for (const [key, value] of Object.entries(props || {})) {
      if (value === undefined || value === null || value === false) continue;
      if (key === 'text') node.textContent = String(value);
      else if (key === 'className') node.className = value;
      else if (key === 'on') for (const [event, fn] of Object.entries(value)) node.addEventListener(event, fn);
      else if (/^on/i.test(key)) throw new Error('no handler attributes: ' + key);
      else node.setAttribute(key, value === true ? '' : String(value));
    }
    for (const child of children.flat(Infinity)) {
      if (child === undefined || child === null || child === false) continue;
      node.append(child instanceof Node ? child : document.createTextNode(String(child)));
    }
    return node;
  }

  // The JSON answer of path with the given query parameters (empty ones left out).
  async function api(path, params) {
    const url = new URL(path, location.origin);
    for (const [key, value] of Object.entries(params || {}))
      if (value !== undefined && value !== null && value !== '') url.searchParams.set(key, value);
    const response = await fetch(url, { headers: { Accept: 'application/json' }, cache: 'no-store' });
    if (response.status === 401) {
      location.assign('/login?next=' + encodeURIComponent(location.pathname + location.search));
      throw new Error('this server asks for its token');
    }
    let body;
    try {
      body = await response.json();
    } catch (e) {
      throw new Error('the server gave no answer (status ' + response.status + ')');
    }
    if (!response.ok) {
      const error = new Error(body.error || 'status ' + response.status);
      error.status = response.status;
      throw error;
    }
    return body;
  }

  // Figures as `benchmate-records stats` gives them: the server's percentage, then "x of y".
  const yieldText = (t) => (t.first ? t.first_pass_yield + '%' : '–');
  const yieldDetail = (t) => (t.first ? t.first_passed + ' of ' + t.first : 'no board first tested');
  const share = (part, whole) => (whole ? ((100 * part) / whole).toFixed(1) + '%' : '–');
  // A board's code as the station shows it: two hexadecimal digits at least.
  const hex = (n) => (n === null || n === undefined ? '–' : (n >>> 0).toString(16).padStart(2, '0'));
  const codeLabel = (c) =>
    c.status_code === null && c.error_code === null
      ? 'no reply'
      : 'status ' + hex(c.status_code) + ', error ' + hex(c.error_code);

  const boardHref = (board) => '/boards/' + encodeURIComponent(board);
  const sessionHref = (id) => '/sessions/' + encodeURIComponent(id);
  const boardLink = (board) => el('a', { href: boardHref(board), className: 'board' }, board);
  const sessionLink = (id, text) => el('a', { href: sessionHref(id) }, text);
  const result = (word) =>
    el('span', { className: 'result result-' + String(word).toLowerCase() }, word);

  // A table: heads, then rows of cells (a cell: a node or text; {cell, className} for a class).
  function table(heads, rows, className) {
    return el(
      'div',
      { className: 'table-wrap' },
      el(
        'table',
        { className: className || '' },
        el('thead', {}, el('tr', {}, heads.map((h) => el('th', { scope: 'col' }, h)))),
        el(
          'tbody',
          {},
          rows.map((cells) =>
            el(
              'tr',
              { className: cells.className },
              (cells.cells || cells).map((c) =>
                c && c.cell !== undefined ? el('td', { className: c.className }, c.cell) : el('td', {}, c)
              )
            )
          )
        )
      )
    );
  }

  const tile = (name, value, detail, className) =>
    el(
      'div',
      { className: 'tile ' + (className || ''), 'data-figure': name },
      el('span', { className: 'tile-label' }, name),
      el('span', { className: 'tile-value' }, value),
      el('span', { className: 'tile-detail' }, detail)
    );

  const card = (title, ...children) => el('section', { className: 'card' }, title ? el('h2', {}, title) : null, children);

  // The period an overview covers, from ?days= (30 when not given; 0: every session).
  const periods = [
    [7, 'Last 7 days'],
    [30, 'Last 30 days'],
    [90, 'Last 90 days'],
    [365, 'Last 365 days'],
    [0, 'All sessions'],
  ];
  function daysParam() {
    const text = new URLSearchParams(location.search).get('days');
    const n = text === null ? 30 : Number(text);
    return Number.isInteger(n) && n >= 0 ? n : 30;
  }
  function periodChooser(days, onChange) {
    const select = el(
      'select',
      { id: 'period', on: { change: () => onChange(Number(select.value)) } },
      periods.map(([n, text]) => el('option', { value: n, selected: n === days }, text))
    );
    return el('label', { className: 'period' }, 'Period ', select);
  }
  function setDaysParam(days) {
    const url = new URL(location.href);
    if (days === 30) url.searchParams.delete('days');
    else url.searchParams.set('days', days);
    history.replaceState(null, '', url);
  }
  const windowText = (w) => (w.days ? w.first_day + ' to ' + w.last_day : 'every session recorded');
  // A page's heading over a period, with the chooser that shows another period: choosing
  // notes it in the address and has the page drawn again by redraw(days).
  function periodHead(title, window, days, redraw) {
    return el(
      'div',
      { className: 'page-head' },
      el('h1', {}, title),
      el('span', { className: 'window', id: 'window' }, windowText(window)),
      periodChooser(days, (d) => {
        setDaysParam(d);
        redraw(d).then(ready, fail);
      })
    );
  }

  // Every day of a window (or of the data, for every session), oldest first.
  function daysOf(window, known) {
    let first = window.first_day;
    let last = window.last_day;
    if (!window.days) {
      const dated = known.filter((d) => /^\d{4}-\d\d-\d\d$/.test(d)).sort();
      if (!dated.length) return known;
      first = dated[0];
      last = dated[dated.length - 1];
    }
    const out = [];
    const day = new Date(first + 'T12:00:00Z');
    const end = new Date(last + 'T12:00:00Z');
    while (day <= end && out.length < 40000) {
      out.push(day.toISOString().slice(0, 10));
      day.setUTCDate(day.getUTCDate() + 1);
    }
    return out;
  }

  // Charts: one look for all, drawn at once (no animation), redrawn from scratch each time.
  const colors = { bar: '#3b82f6', failed: '#dc2626', line: '#d97706', grid: '#e5e7eb', text: '#374151' };
  function chart(canvas, config) {
    if (!window.Chart) throw new Error('the chart library did not load');
    Chart.defaults.font.family = getComputedStyle(document.body).fontFamily;
    Chart.defaults.color = colors.text;
    Chart.defaults.borderColor = colors.grid;
    config.options = Object.assign({ animation: false, responsive: true, maintainAspectRatio: false }, config.options);
    const c = new Chart(canvas, config);
    charts.push(c);
    return c;
  }
  function clearCharts() {
    while (charts.length) charts.pop().destroy();
  }
  const chartBox = (className) => {
    const canvas = el('canvas', { role: 'img' });
    return { box: el('div', { className: 'chart-box ' + (className || '') }, canvas), canvas };
  };

  // Bars of counts, most first, and the running share of them all as a line.
  function pareto(canvas, labels, counts, what) {
    const total = counts.reduce((a, b) => a + b, 0);
    let running = 0;
    const cumulative = counts.map((n) => ((running += n), total ? (100 * running) / total : 0));
    return chart(canvas, {
      data: {
        labels,
        datasets: [
          { type: 'bar', label: what, data: counts, backgroundColor: colors.failed, yAxisID: 'y', order: 2 },
          {
            type: 'line',
            label: 'Cumulative share',
            data: cumulative,
            borderColor: colors.line,
            backgroundColor: colors.line,
            yAxisID: 'share',
            order: 1,
          },
        ],
      },
      options: {
        scales: {
          y: { beginAtZero: true, ticks: { precision: 0 }, title: { display: true, text: what } },
          share: {
            position: 'right',
            min: 0,
            max: 100,
            grid: { drawOnChartArea: false },
            ticks: { callback: (v) => v + '%' },
          },
          x: { ticks: { autoSkip: false, maxRotation: 40 } },
        },
        plugins: { legend: { position: 'bottom' } },
      },
    });
  }

  function ready() {
    const root = document.documentElement;
    // When the page first stood complete, in ms from the start of its navigation.
    if (!root.dataset.readyMs) root.dataset.readyMs = String(Math.round(performance.now()));
    root.dataset.state = 'ready';
    root.dataset.renders = String(Number(root.dataset.renders || 0) + 1);
  }
  function fail(error) {
    document.documentElement.dataset.state = 'error';
    main().replaceChildren(card('Cannot show this page', el('p', { className: 'error', id: 'error' }, error.message)));
  }

  // Calls changed() whenever the records gain a session (asked every 2 s), so a page follows
  // the line without being reloaded.
  function follow(changed, interval) {
    let known = null;
    let banner = null;
    async function look() {
      try {
        const stamp = await api('/api/stamp');
        if (banner) banner = (banner.remove(), null);
        if (known !== null && stamp.sessions !== known) {
          await changed();
          ready();
        }
        known = stamp.sessions;
      } catch (e) {
        if (!banner) {
          banner = el('p', { className: 'banner' }, 'Not reaching the server: ' + e.message + '. Trying again.');
          main().prepend(banner);
        }
      }
      setTimeout(look, interval || 2000);
    }
    look();
  }

  function route(pattern, render) {
    routes.push({ pattern, render });
  }

  async function start() {
    for (const a of document.querySelectorAll('nav a')) {
      const name = a.dataset.nav;
      const here = location.pathname === '/' ? 'overview' : location.pathname.split('/')[1];
      if (name === here || (name === 'sessions' && here === 'boards')) a.classList.add('active');
    }
    api('/api/info')
      .then((info) => {
        document.getElementById('database').textContent = info.database;
      })
      .catch(() => {});
    const found = routes.find((r) => r.pattern.test(location.pathname));
    if (!found) return fail(new Error('no such page'));
    try {
      await found.render(main(), location.pathname.match(found.pattern));
      ready();
    } catch (e) {
      fail(e);
    }
  }
  document.addEventListener('DOMContentLoaded', start);

  return {
    el, api, table, tile, card, result, boardLink, sessionLink, boardHref, sessionHref,
    yieldText, yieldDetail, share, hex, codeLabel, daysParam, periodChooser, setDaysParam,
    windowText, periodHead, daysOf, chart, chartBox, clearCharts, pareto, colors, follow, route, ready, fail,
  };
})();
