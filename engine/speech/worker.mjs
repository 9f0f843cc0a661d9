// One recogniser on a thread of its own, so that two can work on different windows of
// the same recording at once. Messages in: { id, window }; out: { id, runs } or { id, error },
// and { id, pass: true } after each pass of Whisper over the window.

import { parentPort, workerData } from "node:worker_threads";

import { Recognizer } from "./recognizer.mjs";

let recognizer;
try {
  recognizer = new Recognizer(workerData.modelFile, workerData.options);
  parentPort.postMessage({ ready: true });
} catch (failure) {
  parentPort.postMessage({ ready: false, error: String(failure?.stack ?? failure) });
}

parentPort.on("message", async ({ id, window, threads }) => {
  try {
    if (threads) recognizer.threads = threads;
    parentPort.postMessage({ id, runs: await recognizer.recognize(window, () => parentPort.postMessage({ id, pass: true })) });
  } catch (failure) {
    parentPort.postMessage({ id, error: String(failure?.stack ?? failure) });
  }
});
