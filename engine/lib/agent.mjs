// From a checked request to its result page.

import { existsSync } from "node:fs";
import { join } from "node:path";

import { answerQuestion } from "./answer.mjs";
import { collectLines } from "./lines.mjs";
import { buildReport } from "./report.mjs";

export const MODEL_FILE = join("models", "Qwen3-0.6B-Q8_0.gguf");

/** The quick answer: an excerpt report or the best matching lines. */
export function quickPage(request) {
  const lines = collectLines(request.records);
  return request.question ? answerQuestion(lines, request.question) : buildReport(lines, request.template);
}

/**
 * The page for any request. Smart requests are answered from excerpts, marked as a fallback,
 * until the model path is in place.
 */
export function handle(request, root) {
  const page = quickPage(request);
  if (request.action !== "smart") return page;
  const installed = root ? existsSync(join(root, MODEL_FILE)) : false;
  const why = installed ? "本机模型暂时不能使用" : "还没有安装本机分析模型";
  const notice = `${why}，先给出按关键词摘出的原话。`;
  return { ...page, notice, fallback: true };
}
