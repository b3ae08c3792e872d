'use strict';
// One board: every session of it in order (the first test and its re-tests), with the
// verdict of each row across them.
Dash.route(/^\/boards\/(.+)$/, async (main, match) => {
  const { el } = Dash;
  const board = decodeURIComponent(match[1]);
  const data = await Dash.api('/api/board', { board });
  const sessions = data.sessions;
  const head = el('div', { className: 'page-head' }, el('h1', {}, 'Board ', el('span', { className: 'subject' }, board)));
  if (!sessions.length) {
    main.replaceChildren(head, Dash.card(null, el('p', { className: 'note', id: 'missing' }, 'No session of this board is recorded.')));
    return;
  }
  const retests = sessions.length - 1;
  head.append(el('span', { className: 'window', id: 'summary' }, sessions.length + (sessions.length === 1 ? ' session' : ' sessions') + (retests ? ', ' + retests + (retests === 1 ? ' re-test' : ' re-tests') : ', no re-test')));

  const heads = ['Test'].concat(
    sessions.map((s, i) =>
      el(
        'span',
        { className: 'session-head' },
        el('span', { className: 'nth' }, i === 0 ? 'First test' : 'Re-test ' + i),
        Dash.sessionLink(s.id, s.tested_at),
        el('span', { className: 'who' }, s.station + ' · ' + s.tester),
        Dash.result(s.overall)
      )
    )
  );
  const rows = data.tests.map((t) => [
    { className: 'test-name', cell: t.test },
    sessions.map((s) => {
      const row = s.rows.find((r) => r.row === t.row);
      if (!row) return { className: 'verdict', cell: '–' };
      return { className: 'verdict verdict-' + row.verdict.toLowerCase(), cell: el('span', { title: row.shown_text || row.verdict }, row.verdict) };
    }),
  ].flat());
  main.replaceChildren(head, Dash.card('Verdicts across the sessions, oldest first', Dash.table(heads, rows, 'matrix')));
});
