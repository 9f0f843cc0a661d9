// Reading and checking the request the application sends on standard input.

export const TEMPLATES = ["每日回顾", "承诺与待办", "沟通复盘"];

/** Reads a whole stream as UTF-8 text. */
export async function readAll(stream) {
  const chunks = [];
  for await (const chunk of stream) chunks.push(chunk);
  return Buffer.concat(chunks).toString("utf8");
}

const DAY = /^\d{4}-\d{2}-\d{2}$/;

class RequestError extends Error {}

function fail(message) {
  throw new RequestError(message);
}

function checkRecords(records) {
  if (records === undefined || records === null) return [];
  if (!Array.isArray(records)) fail("分析请求里的录音资料格式不对，无法处理。");
  return records.map((record) => {
    if (typeof record !== "object" || record === null || typeof record.id !== "string")
      fail("分析请求里有一段录音缺少编号，无法处理。");
    const segments = record.segments ?? [];
    if (!Array.isArray(segments)) fail("分析请求里有一段录音的转写格式不对，无法处理。");
    for (const segment of segments) {
      if (typeof segment !== "object" || segment === null
          || typeof segment.start !== "number" || !Number.isFinite(segment.start)
          || typeof segment.text !== "string")
        fail("分析请求里有一句转写缺少时间或文字，无法处理。");
    }
    const material = { id: record.id, time: typeof record.time === "string" ? record.time : "", segments };
    // Only requests over several days carry the day of each recording.
    if (typeof record.date === "string" && DAY.test(record.date)) material.date = record.date;
    return material;
  });
}

/**
 * Parses the request text. Returns { request } or { error } with a message for the user;
 * never throws for bad input.
 */
export function parseRequest(text) {
  let value;
  try {
    value = JSON.parse(text);
  } catch {
    return { error: "分析请求不是有效的 JSON，无法处理。" };
  }
  try {
    if (typeof value !== "object" || value === null || Array.isArray(value))
      fail("分析请求格式不对，无法处理。");
    if (typeof value.action !== "string" || value.action === "")
      fail("分析请求缺少分析方式（action），无法处理。");
    if (value.action !== "quick" && value.action !== "smart")
      fail(`不支持的分析方式“${value.action}”。`);
    const question = typeof value.question === "string" ? value.question.trim() : "";
    const template = typeof value.template === "string" ? value.template : "";
    if (!question && !template) fail("分析请求里既没有问题也没有日报模板，无法处理。");
    if (!question && !TEMPLATES.includes(template)) fail(`不认识的日报模板“${template}”。`);
    return {
      request: {
        action: value.action,
        question: question || undefined,
        template: question ? undefined : template,
        records: checkRecords(value.records),
        allowRemote: value.allowRemote === true,
      },
    };
  } catch (error) {
    if (error instanceof RequestError) return { error: error.message };
    throw error;
  }
}
