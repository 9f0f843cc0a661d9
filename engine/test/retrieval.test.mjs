import assert from "node:assert/strict";
import { test } from "node:test";

import { Bm25, questionTokens, tokenize } from "../lib/retrieval.mjs";

test("Chinese runs become bigrams, Latin words stay whole", () => {
  assert.deepEqual(tokenize("报价发给客户"), ["报价", "价发", "发给", "给客", "客户"]);
  assert.deepEqual(tokenize("用火箭MQ，两套"), ["用火", "火箭", "mq", "两套"]);
  assert.deepEqual(tokenize("好。"), ["好"]);
  assert.deepEqual(tokenize("，。！"), []);
});

test("particles split runs so no bigram spans them", () => {
  assert.deepEqual(tokenize("合同的模板"), ["合同", "模板"]);
});

test("question words and lone characters leave the query", () => {
  assert.deepEqual(questionTokens("压测目标是多少？"), ["压测", "测目", "目标", "标是"]);
  assert.deepEqual(questionTokens("有哪些需要跟进的事？"), ["跟进"]);
  assert.deepEqual(questionTokens("谁？"), ["谁"]);
});

test("BM25 prefers rare words and shorter lines", () => {
  const documents = [
    ["我们", "开会"],
    ["我们", "报价"],
    ["我们", "报价", "很多", "别的", "内容", "还有", "更多"],
    ["我们", "午饭"],
  ];
  const index = new Bm25(documents);
  assert.ok(index.idf("报价") > index.idf("我们"));
  const short = index.score(1, ["报价"]);
  const long = index.score(2, ["报价"]);
  assert.equal(short.matched, 1);
  assert.ok(short.score > long.score);
  assert.deepEqual(index.score(3, ["报价"]), { score: 0, matched: 0 });
});
