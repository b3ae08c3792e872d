'use strict';
// Failures: which tests fail most (a Pareto chart: bars most first, the running share as a
// line), and within each test which status and error codes and which reasons.
Dash.route(/^\/failures$/, async (main) => {
  const { el } = Dash;
  let days = Dash.daysParam();

  function testCard(test, index) {
    const { box, canvas } = Dash.chartBox('small');
    const rows = test.codes.map((c) => [
      c.status_code === null ? '–' : Dash.hex(c.status_code),
      c.error_code === null ? '–' : Dash.hex(c.error_code),
      c.count,
      Dash.share(c.count, test.count),
      el('ul', { className: 'reasons' }, c.reasons.map((r) => el('li', {}, r.reason, el('span', { className: 'count' }, ' × ' + r.count)))),
    ]);
    const section = el(
      'section',
      { className: 'card test-card', 'data-test': test.test },
      el('h2', {}, test.test, el('span', { className: 'h2-detail' }, test.count + (test.count === 1 ? ' failure' : ' failures'))),
      el(
        'div',
        { className: 'split' },
        box,
        Dash.table(['Status', 'Error', 'Failures', 'Share', 'Reasons shown'], rows, 'codes')
      )
    );
    return { section, draw: () => Dash.pareto(canvas, test.codes.map(Dash.codeLabel), test.codes.map((c) => c.count), 'Failures of ' + test.test) };
  }

  async function render() {
    const data = await Dash.api('/api/failures', { days });
    const tests = data.tests;
    const { box, canvas } = Dash.chartBox('wide');
    let running = 0;
    const cards = tests.map(testCard);
    const view = [
      Dash.periodHead('Failures', data.window, days, (d) => ((days = d), render())),
      el(
        'div',
        { className: 'tiles' },
        Dash.tile('Failed sessions', data.failed_sessions, 'in this period', data.failed_sessions ? 'bad' : ''),
        Dash.tile('Failed rows', data.failed_rows, 'a session can fail several tests'),
        Dash.tile('Tests that failed', tests.length, tests.length ? 'most often: ' + tests[0].test : 'none')
      ),
      Dash.card(
        'Failing tests',
        tests.length ? box : el('p', { className: 'note' }, 'No test failed in this period.'),
        tests.length
          ? Dash.table(
              ['Test', 'Failures', 'Share', 'Cumulative'],
              tests.map((t) => [t.test, t.count, Dash.share(t.count, data.failed_rows), Dash.share((running += t.count), data.failed_rows)]),
              'pareto'
            )
          : null
      ),
      cards.map((c) => c.section),
    ];
    Dash.clearCharts();
    main.replaceChildren(...view.flat());
    if (tests.length) Dash.pareto(canvas, tests.map((t) => t.test), tests.map((t) => t.count), 'Failures');
    for (const c of cards) c.draw();
  }

  await render();
});
