// The reference: node-llama-cpp on its own, the same model, context and threads as the engine,
// making the same calls: for each, a prompt of the same token count from a fresh context
// state, then as many generated tokens.
// Usage: node bare.mjs <resources folder> <model> <calls: prompt:generated,…> <text file>
import { readFileSync } from "node:fs";
import { join } from "node:path";
import { pathToFileURL } from "node:url";

import { modelThreads } from "../../engine/lib/model.mjs";

const [resources, file, callList, textFile] = process.argv.slice(2);
const calls = callList.split(",").map((call) => call.split(":").map(Number));
const library = pathToFileURL(join(resources, "node_modules", "node-llama-cpp", "dist", "index.js")).href;
const { getLlama, LlamaLogLevel } = await import(library);
const llama = await getLlama({ gpu: false, build: "never", progressLogs: false, logLevel: LlamaLogLevel.warn,
  logger: (level, message) => process.stderr.write(`${message}\n`) });
const model = await llama.loadModel({ modelPath: file, gpuLayers: 0 });
const context = await model.createContext({ contextSize: 4096, threads: modelThreads(), sequences: 1,
  flashAttention: true });
const sequence = context.getSequence();
const text = readFileSync(textFile, "utf8");
let source = [];
while (source.length < calls.reduce((n, [inputs]) => n + inputs, 0)) source = source.concat(model.tokenize(text));

let promptSeconds = 0;
let generateSeconds = 0;
let inputTokens = 0;
let outputTokens = 0;
for (const [inputs, outputs] of calls) {
  const tokens = source.splice(0, inputs);
  await sequence.clearHistory();
  const start = performance.now();
  await sequence.evaluateWithoutGeneratingNewTokens(tokens.slice(0, -1));
  promptSeconds += (performance.now() - start) / 1000;
  const begin = performance.now();
  let made = 0;
  for await (const token of sequence.evaluate(tokens.slice(-1), { temperature: 0 })) {
    if (++made >= outputs) break;
  }
  generateSeconds += (performance.now() - begin) / 1000;
  inputTokens += tokens.length;
  outputTokens += made;
}
await llama.dispose();
process.stdout.write(JSON.stringify({ promptSeconds, generateSeconds, inputTokens, outputTokens }));
