'use strict';
// One session: who tested which board where and when, every row with the text the station
// showed, the board's reply and the time it took, the report as written and whether its
// signature checks.
Dash.route(/^\/sessions\/([^/]+)$/, async (main, match) => {
  const { el } = Dash;
  const id = decodeURIComponent(match[1]);
  let s;
  try {
    s = await Dash.api('/api/sessions/' + encodeURIComponent(id));
  } catch (e) {
    if (e.status !== 404) throw e;
    main.replaceChildren(Dash.card('No such session', el('p', { className: 'note', id: 'missing' }, 'There is no session with the id ' + id + '.')));
    return;
  }
  const fact = (name, value, className) => [el('dt', {}, name), el('dd', { className }, value)];
  const words = (list) => (list.length ? list.map(Dash.hex).join(' ') : '');
  main.replaceChildren(
    el('div', { className: 'page-head' }, el('h1', {}, 'Session of board ', el('span', { className: 'subject' }, s.board)), Dash.result(s.overall)),
    Dash.card(
      null,
      el(
        'dl',
        { className: 'facts' },
        fact('Board', Dash.boardLink(s.board)),
        fact('Station', s.station),
        fact('Tester', s.tester),
        fact('Tested at', s.tested_at),
        fact('Recorded at', s.recorded_at + ' UTC'),
        fact('Report', s.report_name),
        fact('Signature', s.signature.text, 'signature signature-' + s.signature.state),
        fact('Record', s.id, 'mono')
      )
    ),
    Dash.card(
      'Rows',
      Dash.table(
        ['Row', 'Test', 'Verdict', 'Shown text', 'Status', 'Error', 'Data words', 'Time (ms)'],
        s.rows.map((r) => [
          r.row,
          r.test,
          Dash.result(r.verdict),
          { className: 'shown', cell: r.shown_text },
          Dash.hex(r.status_code),
          Dash.hex(r.error_code),
          { className: 'mono', cell: words(r.data_words) },
          { className: 'number', cell: r.duration_ms },
        ]),
        'rows'
      )
    ),
    Dash.card('Report ' + s.report_name, el('pre', { className: 'report', id: 'report' }, s.report_text))
  );
});
