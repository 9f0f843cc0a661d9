// Ranking transcript lines against a question: BM25 over Chinese character bigrams.

// Words that only shape a question; matching on them finds nothing useful.
const QUESTION_WORDS = /什么时候|多长时间|多久|几点|几号|什么|哪些|需要|应该|哪个|哪里|哪儿|怎么样|怎么|怎样|如何|为什么|是否|有没有|是不是|多少|几个|请问|一下|吗|呢|吧|啊|呀|了吗/g;

// Particles that glue words together; a bigram across one matches almost anything.
const PARTICLES = /[的了吗呢吧啊呀么着得地]/g;

/** Bigrams of each run of Chinese characters, plus whole Latin words and numbers. */
export function tokenize(text) {
  const normal = text.normalize("NFKC").toLowerCase().replace(PARTICLES, " ");
  const tokens = [];
  for (const run of normal.match(/[\p{Script=Han}]+|[\p{L}\p{N}]+/gu) ?? []) {
    if (!/\p{Script=Han}/u.test(run)) {
      tokens.push(run);
    } else if (run.length === 1) {
      tokens.push(run);
    } else {
      for (let i = 0; i + 1 < run.length; i++) tokens.push(run.slice(i, i + 2));
    }
  }
  return tokens;
}

/** Tokens of a question, with its question words dropped. */
export function questionTokens(question) {
  const tokens = [...new Set(tokenize(question.replace(QUESTION_WORDS, " ")))];
  // A lone character left between question words ("有", "事") matches too much on its own.
  const words = tokens.filter((token) => !/^\p{Script=Han}$/u.test(token));
  return words.length ? words : tokens;
}

/** An index over documents (arrays of tokens) that scores a query with Okapi BM25. */
export class Bm25 {
  constructor(documents, { k1 = 1.2, b = 0.75 } = {}) {
    this.k1 = k1;
    this.b = b;
    this.counts = documents.map((tokens) => {
      const count = new Map();
      for (const token of tokens) count.set(token, (count.get(token) ?? 0) + 1);
      return count;
    });
    this.lengths = documents.map((tokens) => tokens.length);
    this.average = this.lengths.reduce((a, n) => a + n, 0) / Math.max(1, documents.length) || 1;
    this.frequency = new Map();
    for (const count of this.counts)
      for (const token of count.keys()) this.frequency.set(token, (this.frequency.get(token) ?? 0) + 1);
  }

  idf(token) {
    const n = this.counts.length;
    const df = this.frequency.get(token) ?? 0;
    return Math.log(1 + (n - df + 0.5) / (df + 0.5));
  }

  /** Score and the number of distinct query tokens matched, for document i. */
  score(i, queryTokens) {
    const count = this.counts[i];
    const norm = this.k1 * (1 - this.b + (this.b * this.lengths[i]) / this.average);
    let score = 0;
    let matched = 0;
    for (const token of queryTokens) {
      const tf = count.get(token);
      if (!tf) continue;
      matched++;
      score += (this.idf(token) * tf * (this.k1 + 1)) / (tf + norm);
    }
    return { score, matched };
  }
}
