// From a checked request to its result page.

import { existsSync } from "node:fs";
import { join } from "node:path";

import { answerQuestion } from "./answer.mjs";
import { collectLines } from "./lines.mjs";
import { errorPage } from "./page.mjs";
import { buildReport } from "./report.mjs";
import { smartPage } from "./smart.mjs";

export const MODEL_FILE = join("models", "Qwen3-0.6B-Q8_0.gguf");

/** The quick answer: an excerpt report or the best matching lines. */
export function quickPage(request) {
  const lines = collectLines(request.records);
  const week = request.records.some((record) => record.date);
  return request.question ? answerQuestion(lines, request.question) : buildReport(lines, request.template, week);
}

function fallbackPage(request, why) {
  try {
    const page = quickPage(request);
    return { ...page, ...(why ? { notice: `${why}，先给出按关键词摘出的原话。` } : {}), fallback: true };
  } catch (failure) {
    console.error(failure?.stack ?? String(failure));
    return errorPage("本机分析没能完成，按关键词摘录也没有成功。");
  }
}

async function loadModel(file) {
  const { openModel } = await import("./model.mjs");
  return openModel(file);
}

/**
 * The page for any request. Smart requests run the local model when it is installed; any
 * failure on that path gives the excerpt page marked as a fallback. `open` loads the model
 * (the tests pass their own).
 */
export async function handle(request, root, { open = loadModel } = {}) {
  if (request.action !== "smart") return quickPage(request);
  // Nothing to read: the excerpt page already says so, no model needed.
  if (collectLines(request.records).length === 0) return fallbackPage(request);
  const file = root ? join(root, MODEL_FILE) : "";
  if (!file || !existsSync(file)) return fallbackPage(request, "还没有安装本机分析模型");
  let model;
  try {
    model = await open(file);
    return await smartPage(request, model);
  } catch (failure) {
    console.error(failure?.stack ?? String(failure));
    return fallbackPage(request, "本机模型暂时不能使用");
  } finally {
    try {
      await model?.close?.();
    } catch (failure) {
      console.error(failure?.stack ?? String(failure));
    }
  }
}
