// Timing shared by the benchmarks that run under Node alone.
'use strict';

const RUNS = 15;

// Median and fastest of `runs` timings of fn in milliseconds, after one run to warm up.
function time(fn, runs = RUNS) {
  fn();
  const ms = [];
  for (let i = 0; i < runs; i++) {
    const t = process.hrtime.bigint();
    fn();
    ms.push(Number(process.hrtime.bigint() - t) / 1e6);
  }
  ms.sort((a, b) => a - b);
  return { med: ms[ms.length >> 1], min: ms[0] };
}

module.exports = { time, RUNS };
