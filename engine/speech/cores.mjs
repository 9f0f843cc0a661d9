// How many threads the recogniser takes for its next pass: the cores of its own that sat idle
// since the last look, counting those its own threads kept busy, never fewer than two and
// never more than it is allowed. whisper.cpp's threads wait for each other by spinning, so
// a thread more than there are free cores does not share a core, it stalls every pass
// (with other work on the same four cores, one 28 s window took 46–54 s on four threads);
// the half-the-cores rule left half of an idle machine unused.

import { readFileSync } from "node:fs";

export const AT_LEAST = 2;

/** The cores this process may run on, from the kernel's list ("0-3,8"); null where unknown. */
export function allowedCores(status = readOr("/proc/self/status")) {
  const list = /^Cpus_allowed_list:\s*(\S+)/m.exec(status ?? "")?.[1];
  if (!list) return null;
  const cores = [];
  for (const part of list.split(",")) {
    const [a, b = a] = part.split("-").map(Number);
    for (let c = a; c <= b; c++) cores.push(c);
  }
  return cores;
}

/** Idle and total time of each core, from /proc/stat's text. */
export function coreTimes(stat = readOr("/proc/stat")) {
  const times = new Map();
  for (const line of (stat ?? "").split("\n")) {
    const match = /^cpu(\d+) (.*)$/.exec(line);
    if (!match) continue;
    const fields = match[2].trim().split(/\s+/).map(Number);
    times.set(Number(match[1]), { idle: fields[3] + (fields[4] || 0), total: fields.reduce((a, b) => a + b, 0) });
  }
  return times;
}

/**
 * Threads for the next pass: the idle share of each allowed core between two looks (before,
 * after from coreTimes), plus the cores the process itself used meanwhile (ownCores), within
 * [AT_LEAST, ceiling]. With no look to go by, the ceiling.
 */
export function threadsFor(before, after, { allowed, ownCores = 0, ceiling }) {
  let idle = 0;
  let seen = 0;
  for (const core of allowed ?? [...after.keys()]) {
    const a = before?.get(core);
    const b = after?.get(core);
    if (!a || !b || b.total <= a.total) continue;
    idle += (b.idle - a.idle) / (b.total - a.total);
    seen++;
  }
  if (seen === 0) return Math.max(1, ceiling);
  // A core counts as free when it was idle for most of the time.
  const free = Math.floor(idle + ownCores + 0.25);
  return Math.max(Math.min(AT_LEAST, ceiling), Math.min(ceiling, free));
}

/** Looks at the cores before each pass: next() gives that pass's threads. */
export class CoreWatch {
  constructor(ceiling, streams = 1) {
    this.ceiling = ceiling;
    this.streams = streams;
    this.allowed = allowedCores();
    this.look();
  }

  look() {
    this.times = coreTimes();
    this.usage = process.cpuUsage();
    this.at = performance.now();
  }

  /** Threads for each recogniser's next pass. */
  next() {
    const before = this.times;
    const usage = process.cpuUsage(this.usage);
    const seconds = (performance.now() - this.at) / 1000;
    this.look();
    const ownCores = seconds > 0 ? (usage.user + usage.system) / 1e6 / seconds : 0;
    // Too short a look says nothing; the ceiling then stands.
    if (seconds < 0.2) return this.last ?? Math.max(1, Math.floor(this.ceiling / this.streams));
    const all = threadsFor(before, this.times, { allowed: this.allowed, ownCores, ceiling: this.ceiling });
    this.last = Math.max(1, Math.floor(all / this.streams));
    return this.last;
  }
}

function readOr(path) {
  try {
    return readFileSync(path, "utf8");
  } catch {
    return null;
  }
}
