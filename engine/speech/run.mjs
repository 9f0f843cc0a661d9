// One recording through the whole recogniser: its stretches of speech joined into windows,
// recognised by one or more recognisers at once, and handed over in order as results.

import { statSync } from "node:fs";
import { availableParallelism, freemem } from "node:os";
import { basename } from "node:path";
import { Worker } from "node:worker_threads";

import { CoreWatch } from "./cores.mjs";
import { keepHeard } from "./filter.mjs";
import { PROMPT, TAKES_WORDS, convertedModel, memoryNeed, promptWith, promptWords } from "./recognizer.mjs";
import { speechStretches, speechWindows, stretchesFrom, windowEnd } from "./vad.mjs";
import { SAMPLE_RATE, readSamples, sampleCount } from "./wav.mjs";

/**
 * How to share the cores: whisper.cpp gains less and less from threads past four, so from
 * eight cores on two recognisers work side by side, each with half of them. Each one holds
 * the model and its buffers (the process peaks at 700–830 MB with one, 1.3 GB with two, for Whisper small in 8 bits).
 */
export function plan(cores = availableParallelism(), { streams, threads } = {}) {
  const s = Math.max(1, streams ?? (cores >= 8 ? 2 : 1));
  return { streams: s, threads: Math.max(1, threads ?? Math.floor(cores / s)) };
}

// How speech is decoded.
export const BEAM = false;
export const WINDOW_SECONDS = 28;

/** A recogniser that cannot start here; its message is what the user reads. */
export class Refusal extends Error {}

const gigabytes = (bytes) => (bytes / 2 ** 30).toFixed(1);

/**
 * How many recognisers fit: the streams asked for while each one's need fits in the memory
 * available, one fewer while it does not. Throws Refusal when not even one fits, rather
 * than start and be killed by the system halfway through a recording.
 */
export function fitStreams(streams, need, available) {
  const fit = Math.min(streams, Math.floor(available / need));
  if (fit >= 1) return fit;
  throw new Refusal(`内存不足：所选的中文转写模型转写时需要约 ${gigabytes(need)} GB 内存，这台电脑现在只有 ${gigabytes(available)} GB 可用。`
    + "请关闭一些程序后再转写，或改用占内存更少的标准模型。");
}

// What the system can give now, within the process's own limit (a container's) when it has one.
function availableMemory() {
  const limit = process.constrainedMemory?.() ?? 0;
  const free = freemem();
  return limit > 0 ? Math.min(free, limit - process.memoryUsage().rss) : free;
}

class RecognizerPool {
  static async start(modelFile, count, options, onPass) {
    const workers = await Promise.all(Array.from({ length: count }, () => RecognizerPool.worker(modelFile, options, onPass)));
    return new RecognizerPool(workers);
  }

  static worker(modelFile, options, onPass = () => {}) {
    const worker = new Worker(new URL("./worker.mjs", import.meta.url), { workerData: { modelFile, options } });
    worker.calls = new Map();
    worker.on("error", (failure) => {
      worker.failure = failure;
      for (const { reject } of worker.calls.values()) reject(failure);
      worker.calls.clear();
    });
    worker.on("message", (message) => {
      const call = worker.calls.get(message.id);
      if (!call) return;
      if (message.pass) {
        onPass();
        return;
      }
      worker.calls.delete(message.id);
      if (message.error) call.reject(new Error(message.error));
      else call.resolve(message.runs);
    });
    return new Promise((resolve, reject) => {
      worker.once("message", (message) => (message.ready ? resolve(worker) : reject(new Error(message.error))));
      worker.once("error", reject);
    });
  }

  constructor(workers) {
    this.workers = workers;
    this.idle = [...workers];
    this.waiting = [];
    this.next = 0;
  }

  async recognize(window, threads) {
    const worker = this.idle.pop() ?? (await new Promise((resolve) => this.waiting.push(resolve)));
    try {
      if (worker.failure) throw worker.failure;
      const id = this.next++;
      return await new Promise((resolve, reject) => {
        worker.calls.set(id, { resolve, reject });
        worker.postMessage({ id, window, threads });
      });
    } finally {
      const waiting = this.waiting.shift();
      if (waiting) waiting(worker);
      else this.idle.push(worker);
    }
  }

  async close() {
    await Promise.all(this.workers.map((w) => w.terminate()));
  }
}

/**
 * Recognises the WAV file at audio with the model in modelFolder. Calls onResult with
 * { start, runs } for each piece of text heard and onProgress with the seconds of audio
 * done once the model is ready, after each pass of Whisper and after each window, both in the order of the audio. Returns the audio's length in
 * seconds; onPass after each pass of Whisper. options: cores (how many to use; all by default), streams, threads (see plan), prompt ("" for none),
 * words (the user's own, given to Whisper after the prompt), memory (bytes available; the system's by default),
 * beam and windowSeconds (the decoding; see BEAM and WINDOW_SECONDS), from (seconds: where an earlier run's
 * last window ended; only what follows is heard, in the windows a whole run has there, and progress starts there).
 * Throws Refusal when the model does not fit in the memory.
 */
export async function recognizeFile(audio, modelFolder, { onResult, onProgress = () => {}, onPreparing = () => {}, onPass = () => {} }, options = {}) {
  // Fail on an unreadable file before spending seconds on the model.
  const duration = (await sampleCount(audio)) / SAMPLE_RATE;
  const modelFile = await convertedModel(modelFolder, onPreparing);
  const prompt = options.prompt ?? PROMPT;
  const words = TAKES_WORDS.has(basename(modelFolder)) ? promptWords(options.words) : [];
  const planned = plan(options.cores, options);
  const need = memoryNeed(basename(modelFolder), statSync(modelFile).size);
  const fit = fitStreams(planned.streams, need, options.memory ?? availableMemory());
  // One recogniser fewer gets the cores the other would have had.
  const { streams, threads } = plan(options.cores, { ...options, streams: fit });
  const decoding = { beam: options.beam ?? BEAM, fixedPrompt: prompt };
  // A window may take several passes; on a busy machine they take minutes, and the program
  // counts a recogniser that writes nothing for long as stuck: each pass says how far it is.
  const from = Math.max(0, options.from ?? 0);
  let done = from;
  const passed = () => {
    onPass();
    onProgress(done);
  };
  // Each window takes the cores free just before it (see cores.mjs), unless told its threads.
  const watch = options.threads ? null : new CoreWatch(streams * threads, streams);
  const pool = await RecognizerPool.start(modelFile, streams, { threads, prompt: promptWith(prompt, words), words, ...decoding }, passed);
  try {
    onProgress(done);
    // Windows go out to the recognisers as they are cut; results come back in order.
    const pending = [];
    let last = null;
    const handOver = async () => {
      const { window, recognized } = pending.shift();
      const kept = keepHeard(await recognized, prompt, last, words);
      last = kept.last;
      // Each line is a result of its own, so it starts a line of its own even where
      // Whisper wrote no punctuation.
      for (const run of kept.runs) onResult({ start: run.start, runs: [run] });
      done = windowEnd(window);
      onProgress(done);
    };
    const stretches = stretchesFrom(speechStretches(readSamples(audio)), from);
    for await (const window of speechWindows(stretches, { maxSeconds: options.windowSeconds ?? WINDOW_SECONDS })) {
      const recognized = pool.recognize(window, watch?.next() ?? threads);
      recognized.catch(() => {}); // awaited in order below; no unhandled rejection meanwhile
      pending.push({ window, recognized });
      if (pending.length > streams) await handOver();
    }
    while (pending.length > 0) await handOver();
  } finally {
    await pool.close();
  }
  return duration;
}
