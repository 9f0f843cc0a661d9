// Other work on a shared machine lands on some cores more than others: the benchmarks that
// run a share of the cores pin it to those that were idlest just before.
import { readFileSync } from "node:fs";

function cpuTimes() {
  const times = new Map();
  for (const line of readFileSync("/proc/stat", "utf8").split("\n")) {
    const match = /^cpu(\d+) (.*)$/.exec(line);
    if (!match) continue;
    const fields = match[2].trim().split(/\s+/).map(Number);
    times.set(match[1], { idle: fields[3] + fields[4], total: fields.reduce((a, b) => a + b, 0) });
  }
  return times;
}

/** The count idlest cores over the next seconds, as a taskset list ("3,7"). */
export function idlestCores(count, seconds) {
  const before = cpuTimes();
  Atomics.wait(new Int32Array(new SharedArrayBuffer(4)), 0, 0, seconds * 1000); // sleeps, using no core
  const after = cpuTimes();
  return [...after.entries()]
    .map(([cpu, t]) => ({ cpu, idle: (t.idle - before.get(cpu).idle) / Math.max(1, t.total - before.get(cpu).total) }))
    .sort((a, b) => b.idle - a.idle)
    .slice(0, count)
    .map((c) => c.cpu)
    .join(",");
}
