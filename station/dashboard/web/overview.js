'use strict';
// The overview: sessions and first-pass yield of a period, per day (a chart and its figures),
// per station and per tester, and the latest sessions, following the line as it records.
Dash.route(/^\/$/, async (main) => {
  const { el } = Dash;
  let days = Dash.daysParam();
  const seen = new Set();
  let firstRendering = true;

  function yieldCell(t) {
    const width = t.first ? Math.round((100 * t.first_passed) / t.first) : 0;
    return {
      className: 'yield',
      cell: [
        el('span', { className: 'yield-bar' }, el('span', { className: 'yield-fill', 'data-width': width })),
        el('span', { className: 'yield-text' }, Dash.yieldText(t)),
        el('span', { className: 'yield-detail' }, ' (' + Dash.yieldDetail(t) + ')'),
      ],
    };
  }

  function tallyTable(list, key, head) {
    if (!list.length) return el('p', { className: 'note' }, 'No sessions in this period.');
    return Dash.table(
      [head, 'Sessions', 'Failed', 'First-pass yield'],
      list.map((t) => [t[key], t.sessions, t.failed, yieldCell(t)]),
      'tally'
    );
  }

  function dayChart(canvas, data) {
    const byDay = new Map(data.days.map((d) => [d.day, d]));
    const labels = Dash.daysOf(data.window, [...byDay.keys()]);
    const get = (day) => byDay.get(day) || { sessions: 0, failed: 0, first: 0, first_passed: 0 };
    Dash.chart(canvas, {
      data: {
        labels,
        datasets: [
          {
            type: 'bar',
            label: 'Passed or other sessions',
            data: labels.map((d) => get(d).sessions - get(d).failed),
            backgroundColor: Dash.colors.bar,
            stack: 'sessions',
            yAxisID: 'y',
            order: 2,
          },
          {
            type: 'bar',
            label: 'Failed sessions',
            data: labels.map((d) => get(d).failed),
            backgroundColor: Dash.colors.failed,
            stack: 'sessions',
            yAxisID: 'y',
            order: 2,
          },
          {
            type: 'line',
            label: 'First-pass yield',
            data: labels.map((d) => (get(d).first ? (100 * get(d).first_passed) / get(d).first : null)),
            borderColor: Dash.colors.line,
            backgroundColor: Dash.colors.line,
            yAxisID: 'yield',
            spanGaps: true,
            order: 1,
          },
        ],
      },
      options: {
        scales: {
          x: { stacked: true, ticks: { maxRotation: 0, autoSkipPadding: 12 } },
          y: { stacked: true, beginAtZero: true, ticks: { precision: 0 }, title: { display: true, text: 'Sessions' } },
          yield: {
            position: 'right',
            min: 0,
            max: 100,
            grid: { drawOnChartArea: false },
            ticks: { callback: (v) => v + '%' },
            title: { display: true, text: 'First-pass yield' },
          },
        },
        plugins: {
          legend: { position: 'bottom' },
          tooltip: { callbacks: { label: (c) => (c.dataset.yAxisID === 'yield' ? 'First-pass yield ' + c.parsed.y.toFixed(1) + '%' : c.dataset.label + ': ' + c.parsed.y) } },
        },
      },
    });
  }

  function latestTable(latest) {
    if (!latest.length) return el('p', { className: 'note' }, 'No sessions recorded yet.');
    const rows = latest.map((s) => {
      const fresh = !firstRendering && !seen.has(s.id);
      return {
        className: fresh ? 'fresh' : '',
        cells: [Dash.sessionLink(s.id, s.tested_at), Dash.boardLink(s.board), s.station, s.tester, Dash.result(s.overall)],
      };
    });
    for (const s of latest) seen.add(s.id);
    return Dash.table(['Tested at', 'Board', 'Station', 'Tester', 'Result'], rows, 'latest');
  }

  async function render() {
    const data = await Dash.api('/api/overview', { days });
    const t = data.totals;
    const { box, canvas } = Dash.chartBox('wide');
    const perDay = [...data.days].reverse();
    const view = [
      Dash.periodHead('Overview', data.window, days, (d) => ((days = d), render())),
      el(
        'div',
        { className: 'tiles' },
        Dash.tile('Sessions', t.sessions, Dash.share(t.sessions - t.failed, t.sessions) + ' not failed'),
        Dash.tile('Failed sessions', t.failed, Dash.share(t.failed, t.sessions) + ' of sessions', t.failed ? 'bad' : ''),
        Dash.tile('Boards', t.first, 'first tested in this period'),
        Dash.tile('First-pass yield', Dash.yieldText(t), Dash.yieldDetail(t), 'good'),
        Dash.tile('Re-tests', t.sessions - t.first, 'sessions of boards tested before')
      ),
      Dash.card(
        'Sessions and first-pass yield per day',
        box,
        el(
          'details',
          { className: 'figures', open: true },
          el('summary', {}, 'Figures per day'),
          perDay.length
            ? Dash.table(
                ['Day', 'Sessions', 'Failed', 'First-pass yield'],
                perDay.map((d) => [d.day, d.sessions, d.failed, yieldCell(d)]),
                'per-day'
              )
            : el('p', { className: 'note' }, 'No sessions in this period.')
        )
      ),
      el(
        'div',
        { className: 'columns' },
        Dash.card('Per station', tallyTable(data.stations, 'station', 'Station')),
        Dash.card('Per tester', tallyTable(data.testers, 'tester', 'Tester'))
      ),
      Dash.card('Latest sessions', el('p', { className: 'note' }, 'New sessions appear here as the stations record them.'), latestTable(data.latest)),
    ];
    Dash.clearCharts();
    main.replaceChildren(...view);
    for (const fill of main.querySelectorAll('.yield-fill')) fill.style.width = fill.dataset.width + '%';
    if (data.days.length) dayChart(canvas, data);
    else box.replaceChildren(el('p', { className: 'note' }, 'Nothing to draw: no sessions in this period.'));
    firstRendering = false;
  }

  await render();
  Dash.follow(render);
});
