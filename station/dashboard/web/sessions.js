'use strict';
// Sessions: every session, newest first, narrowed by board, tester, station, dates and
// failed only, a page at a time. The filters live in the address, so a view can be shared.
Dash.route(/^\/sessions$/, async (main) => {
  const { el } = Dash;
  const fields = ['board', 'tester', 'station', 'from', 'to'];
  // Rows a page: ?size= (1 to 500), else 50.
  const pageSize = (() => {
    const n = Number(new URLSearchParams(location.search).get('size'));
    return Number.isInteger(n) && n >= 1 && n <= 500 ? n : 50;
  })();

  function stateFromAddress() {
    const q = new URLSearchParams(location.search);
    const state = { page: Math.max(1, Number.parseInt(q.get('page') || '1', 10) || 1), failed: q.get('failed') === '1' };
    for (const f of fields) state[f] = q.get(f) || '';
    return state;
  }
  function showInAddress(state) {
    const url = new URL(location.pathname, location.origin);
    for (const f of fields) if (state[f]) url.searchParams.set(f, state[f]);
    if (state.failed) url.searchParams.set('failed', '1');
    if (state.page > 1) url.searchParams.set('page', state.page);
    if (pageSize !== 50) url.searchParams.set('size', pageSize);
    history.replaceState(null, '', url);
  }

  let state = stateFromAddress();
  const input = (name, label, type, list) =>
    el('label', { className: 'field' }, el('span', {}, label), el('input', { name, type, value: state[name], list, autocomplete: 'off' }));
  const form = el(
    'form',
    { className: 'filters card', id: 'filters' },
    input('board', 'Board', 'search'),
    input('tester', 'Tester', 'search', 'testers'),
    input('station', 'Station', 'search', 'stations'),
    input('from', 'From', 'date'),
    input('to', 'To', 'date'),
    el('label', { className: 'check' }, el('input', { name: 'failed', type: 'checkbox', checked: state.failed }), ' Failed only'),
    el('div', { className: 'buttons' }, el('button', { type: 'submit' }, 'Apply'), el('button', { type: 'button', className: 'plain', id: 'clear' }, 'Clear')),
    el('datalist', { id: 'testers' }),
    el('datalist', { id: 'stations' })
  );
  const results = el('div', { id: 'results' });
  main.replaceChildren(el('div', { className: 'page-head' }, el('h1', {}, 'Sessions')), form, results);

  Dash.api('/api/names')
    .then((names) => {
      form.querySelector('#testers').replaceChildren(...names.testers.map((t) => el('option', { value: t })));
      form.querySelector('#stations').replaceChildren(...names.stations.map((s) => el('option', { value: s })));
    })
    .catch(() => {});

  function pager(total) {
    const pages = Math.max(1, Math.ceil(total / pageSize));
    const go = (page) => () => {
      state.page = page;
      show().then(Dash.ready, Dash.fail);
    };
    return el(
      'div',
      { className: 'pager' },
      el('button', { type: 'button', className: 'plain', id: 'newer', disabled: state.page <= 1, on: { click: go(state.page - 1) } }, '‹ Newer'),
      el('span', { id: 'page-of' }, 'Page ' + state.page + ' of ' + pages),
      el('button', { type: 'button', className: 'plain', id: 'older', disabled: state.page >= pages, on: { click: go(state.page + 1) } }, 'Older ›')
    );
  }

  async function show() {
    showInAddress(state);
    const data = await Dash.api('/api/sessions', {
      board: state.board,
      tester: state.tester,
      station: state.station,
      from: state.from,
      to: state.to,
      failed: state.failed ? '1' : '',
      offset: (state.page - 1) * pageSize,
      limit: pageSize,
    });
    const rows = data.sessions.map((s) => [Dash.sessionLink(s.id, s.tested_at), Dash.boardLink(s.board), s.station, s.tester, Dash.result(s.overall)]);
    results.replaceChildren(
      el('div', { className: 'summary' }, el('span', { id: 'total' }, data.total + (data.total === 1 ? ' session' : ' sessions')), pager(data.total)),
      rows.length
        ? Dash.table(['Tested at', 'Board', 'Station', 'Tester', 'Result'], rows, 'sessions')
        : el('p', { className: 'note' }, 'No session matches these filters.')
    );
  }

  function apply() {
    const values = new FormData(form);
    for (const f of fields) state[f] = String(values.get(f) || '').trim();
    state.failed = values.get('failed') === 'on';
    state.page = 1;
    show().then(Dash.ready, Dash.fail);
  }
  form.addEventListener('submit', (e) => {
    e.preventDefault();
    apply();
  });
  for (const name of ['from', 'to', 'failed']) form.elements[name].addEventListener('change', apply);
  form.querySelector('#clear').addEventListener('click', () => {
    for (const f of fields) form.elements[f].value = '';
    form.elements.failed.checked = false;
    apply();
  });

  await show();
});
