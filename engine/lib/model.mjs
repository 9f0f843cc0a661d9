// The local model through node-llama-cpp: CPU only, nothing downloaded or built at run time,
// its log on standard error, answers constrained by a JSON-schema grammar.

import { availableParallelism } from "node:os";

// Room for a piece of a day's transcript, the instructions and the answer, without the
// memory that the model's full context would take.
export const CONTEXT_TOKENS = 4096;

/**
 * Half the cores, and at least two where there are two. llama.cpp's threads wait for each
 * other at every step, so one that finds its core taken stalls them all: with about 6 of 15
 * cores busy elsewhere, 7 threads made 40 tokens in 2 s while 11 or 15 took over a minute.
 * On an idle machine 7 or 8 threads are a third slower than 15; the rest stays for the window.
 */
export function modelThreads(cores = availableParallelism()) {
  return Math.min(cores, Math.max(2, Math.floor(cores / 2)));
}

/** Loads the model file and returns the model object that lib/smart.mjs works with. */
export async function openModel(file, { threads = modelThreads(), contextTokens = CONTEXT_TOKENS } = {}) {
  // Only smart requests pay for loading the library.
  const { getLlama, LlamaChatSession, LlamaLogLevel, QwenChatWrapper, resolveChatWrapper } = await import("node-llama-cpp");
  const llama = await getLlama({
    gpu: false,
    build: "never",
    progressLogs: false,
    logLevel: LlamaLogLevel.warn,
    logger: (level, message) => process.stderr.write(`[llama ${level}] ${message}\n`),
  });
  try {
    const model = await llama.loadModel({ modelPath: file, gpuLayers: 0 });
    const context = await model.createContext({
      contextSize: Math.min(contextTokens, model.trainContextSize),
      threads,
      sequences: 1,
      flashAttention: true,
    });
    const sequence = context.getSequence();
    const architecture = String(model.fileInfo.metadata?.general?.architecture ?? "");
    // Thinking would spend the time budget on tokens nobody reads.
    const chatWrapper = architecture.startsWith("qwen")
      ? new QwenChatWrapper({ thoughts: "discourage" })
      : resolveChatWrapper(model);

    return {
      contextTokens: context.contextSize,
      threads,
      count: (text) => model.tokenize(text).length,
      async answer({ system, prompt, schema, maxTokens }) {
        const grammar = await llama.createGrammarForJsonSchema(schema);
        const before = sequence.tokenMeter.getState();
        const session = new LlamaChatSession({ contextSequence: sequence, chatWrapper, systemPrompt: system,
          autoDisposeSequence: false });
        try {
          const started = performance.now();
          let first;
          const text = await session.prompt(prompt, { grammar, maxTokens, temperature: 0,
            onTextChunk: () => { first ??= performance.now(); } });
          const ended = performance.now();
          const used = sequence.tokenMeter.diff(before);
          // For whoever reads standard error (the benchmark): the time to the first token is
          // mostly the prompt's evaluation, the rest is generation.
          first ??= ended;
          process.stderr.write(`[smart] prompt ${used.usedInputTokens} tokens ${((first - started) / 1000).toFixed(3)} s; `
            + `generated ${used.usedOutputTokens} tokens ${((ended - first) / 1000).toFixed(3)} s\n`);
          return { value: grammar.parse(text), inputTokens: used.usedInputTokens, outputTokens: used.usedOutputTokens };
        } finally {
          session.dispose({ disposeSequence: false });
        }
      },
      /**
       * For each query, the next-token probability of each word's first token after the
       * prefix and the query. The prefix is evaluated once and stays in the context; each
       * query is taken out again after its probabilities are read.
       */
      async kindProbabilities({ prefix, queries, words }) {
        const started = performance.now();
        const first = words.map((word) => model.tokenize(word)[0]);
        // Words that begin with the same token share its probability.
        const sharing = first.map((token) => first.filter((t) => t === token).length);
        const head = [...(model.tokens.shouldPrependBosToken && model.tokens.bos != null ? [model.tokens.bos] : []), ...model.tokenize(prefix)];
        const kept = sequence.contextTokens;
        let inputTokens = 0;
        if (kept.length < head.length || head.some((token, i) => kept[i] !== token)) {
          await sequence.clearHistory();
          await sequence.controlledEvaluate(head);
          inputTokens += head.length;
        } else if (sequence.nextTokenIndex > head.length) {
          await sequence.eraseContextTokenRanges([{ start: head.length, end: sequence.nextTokenIndex }]);
        }
        const rows = [];
        for (const query of queries) {
          const tokens = model.tokenize(query);
          const input = tokens.map((token, i) => (i === tokens.length - 1 ? [token, { generateNext: { probabilities: true } }] : token));
          const output = await sequence.controlledEvaluate(input);
          const next = output.at(-1)?.next.probabilities ?? new Map();
          rows.push(first.map((token, i) => (next.get(token) ?? 0) / sharing[i]));
          inputTokens += tokens.length;
          await sequence.eraseContextTokenRanges([{ start: head.length, end: sequence.nextTokenIndex }]);
        }
        process.stderr.write(`[smart] kinds of ${queries.length} lines, ${inputTokens} tokens ${((performance.now() - started) / 1000).toFixed(3)} s\n`);
        return { probabilities: rows, inputTokens };
      },
      /**
       * Evaluates the tokens of these texts one after the other as one prompt, in windows of
       * the context, and empties the context: the bare model's time for the same tokens.
       */
      async bare(texts) {
        const tokens = [...(model.tokens.shouldPrependBosToken && model.tokens.bos != null ? [model.tokens.bos] : []), ...texts.flatMap((text) => model.tokenize(text))];
        await sequence.clearHistory();
        const started = performance.now();
        const window = context.contextSize - 1;
        for (let at = 0; texts.length && at < tokens.length; at += window) {
          const part = tokens.slice(at, at + window);
          await sequence.controlledEvaluate(part.map((token, i) => (i === part.length - 1 ? [token, { generateNext: { probabilities: true } }] : token)));
          await sequence.clearHistory();
        }
        return { tokens: texts.length ? tokens.length : 0, seconds: (performance.now() - started) / 1000 };
      },
      close: () => llama.dispose(),
    };
  } catch (failure) {
    await llama.dispose();
    throw failure;
  }
}
