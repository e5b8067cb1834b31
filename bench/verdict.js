// The one line every benchmark gives per figure, which scripts/bench gathers:
//   result: <what>: <figure> · baseline <baseline> · ratio <r> · goal <goal> · met | not met
// goal: { most } or { least }, on the figure itself or, with ratio: true, on figure / baseline.
'use strict';

function num(n) {
  return Math.abs(n) >= 100 ? n.toFixed(0) : n.toFixed(n >= 10 ? 1 : 2);
}

function verdict(what, figure, unit, baseline, baseUnitOrNote, goal) {
  const ratio = baseline ? figure / baseline : NaN;
  const on = goal.ratio ? ratio : figure;
  const met = goal.most !== undefined ? on <= goal.most : on >= goal.least;
  const bound = goal.most !== undefined ? '≤ ' + num(goal.most) : '≥ ' + num(goal.least);
  const goalText = goal.ratio ? bound + '× the baseline' : bound + ' ' + unit;
  const base = baseline ? `${num(baseline)} ${unit} (${baseUnitOrNote})` : `none (${baseUnitOrNote})`;
  const line = `result: ${what}: ${num(figure)} ${unit} · baseline ${base} · ratio ${baseline ? ratio.toFixed(2) : '–'}` +
    ` · goal ${goalText} · ${met ? 'met' : 'not met'}`;
  console.log(line);
  return met;
}

const median = (xs) => xs.slice().sort((a, b) => a - b)[xs.length >> 1];

module.exports = { verdict, median };
