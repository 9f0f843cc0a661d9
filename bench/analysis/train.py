"""Trains the engine's line classifier (engine/lib/kinds.json) from the tune days.

Reads the features the engine computes (node features.mjs tune), chooses the feature groups, the
regularisation and the vetoes by cross-validation over whole days (a day is never both learned
from and judged), then fits on every tune day and writes the weights.

Usage: node bench/analysis/features.mjs tune > f.jsonl && python3 bench/analysis/train.py f.jsonl [wrong.txt]
  [--apart=DAY,DAY]  print the cross-validated figures of these days on their own as well
  [--groups=g+c --c=4]  fit these feature groups and regularisation instead of choosing them
  [--folds=FOLDER]   also write one model per fold there, for crossval.mjs
"""

import base64
import json
import sys
from itertools import product
from pathlib import Path

import numpy as np
from sklearn.linear_model import LogisticRegression
from sklearn.model_selection import GroupKFold
from sklearn.preprocessing import MultiLabelBinarizer

LABELS = ["promise", "task", "hedge", "decision", "open", "point", "chatter"]
FIRM = {"promise", "task", "decision"}
OUT = Path(__file__).resolve().parents[2] / "engine" / "lib" / "kinds.json"
# Feature groups to try, cheapest for the engine first (the shape costs two more passes over
# the text, the words the segmenter; the cues nothing more: the report reads them anyway).
GROUPS = [["g", "c"], ["s", "c"], ["g", "w", "c"], ["s", "w", "c"], ["g", "s", "c"], ["g", "e", "w", "c"]]
CS = [1, 4, 16]
# What a hedge under a firm heading costs, in lines: the page must never promise what was not.
HEDGE_COST = 20
# How much lower the log loss of a costlier set of groups must be for it to be chosen.
GROUP_MARGIN = 0.02
MIN_COUNT = 2
# The weights per label and the least sureness per label that tuning may choose from.
FACTORS = [0.7, 0.85, 1.2, 1.4]
LEASTS = [0.3, 0.35, 0.4, 0.45, 0.5]
# Weights this small change no line's kind but cost the engine time to load: left out.
PRUNE = 0.05
# Hand rules that may stand over the classifier, strongest first: when a line has the feature,
# it is none of these kinds. Each is kept only if it improves the cross-validated figure.
CANDIDATE_VETOES = [
    {"if": "c:filler", "not": ["promise", "task", "hedge", "decision", "open", "point"]},
    {"if": "c:hedge", "not": ["promise", "task", "decision"]},
    {"if": "c:hedged", "not": ["promise", "task", "decision"]},
    {"if": "c:vague", "not": ["promise", "task", "decision"]},
    {"if": "c:conditional", "not": ["promise", "decision"]},
    {"if": "c:rhetorical", "not": ["open"]},
    {"if": "c:open", "not": ["promise", "decision"]},
    {"if": "c:asked", "not": ["promise", "decision"]},
    {"if": "c:done", "not": ["promise", "task"]},
    {"if": "c:firm", "not": ["hedge", "chatter"]},
    {"if": "c:decided", "not": ["chatter"]},
]


def read(path):
    rows = [json.loads(line) for line in open(path, encoding="utf-8") if line.strip()]
    return rows


def matrix(rows, groups, vocabulary=None):
    kept = [[f for f in r["features"] if f.split(":", 1)[0] in groups] for r in rows]
    if vocabulary is None:
        counts = {}
        for fs in kept:
            for f in fs:
                counts[f] = counts.get(f, 0) + 1
        vocabulary = sorted(f for f, n in counts.items() if n >= MIN_COUNT)
    binarizer = MultiLabelBinarizer(classes=vocabulary, sparse_output=True)
    import warnings
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")  # features outside the vocabulary are dropped on purpose
        return binarizer.fit_transform(kept).astype(np.float64).tocsr(), vocabulary


def fit(rows, groups, c):
    x, vocabulary = matrix(rows, groups)
    y = [LABELS.index(r["label"]) for r in rows]
    model = LogisticRegression(C=c, max_iter=3000, class_weight="balanced")
    model.fit(x, y)
    return model, vocabulary


def probabilities(model, vocabulary, rows, groups):
    x, _ = matrix(rows, groups, vocabulary)
    p = np.zeros((len(rows), len(LABELS)))
    p[:, model.classes_] = model.predict_proba(x)
    return p


def vetoed(p, rows, vetoes):
    p = p.copy()
    for i, r in enumerate(rows):
        features = set(r["features"])
        for veto in vetoes:
            if veto["if"] in features:
                for label in veto["not"]:
                    p[i, LABELS.index(label)] = 0
    return p


# Where each kind is quoted in each template, and which kinds fit each heading, as the report
# and its benchmark have them (the cues' finer conditions aside).
HEADINGS = {
    "每日回顾": {"decision": "决定", "promise": "接下来要做", "task": "接下来要做", "open": "待确认", "hedge": "待确认",
             "point": "要点"},
    "承诺与待办": {"promise": "明确的承诺", "task": "接下来要做", "hedge": "还没说定", "open": "待确认"},
    "沟通复盘": {"decision": "决定", "promise": "分工与安排", "task": "分工与安排", "open": "待确认", "hedge": "待确认"},
}
FITS = {"要点": {"point"}, "决定": {"decision"}, "接下来要做": {"promise", "task"}, "待确认": {"open", "hedge"},
        "明确的承诺": {"promise"}, "还没说定": {"hedge"}, "分工与安排": {"promise", "task"}}
FIRM_HEADINGS = {"决定", "接下来要做", "明确的承诺", "分工与安排"}


def decided(p, scale, least):
    """The probabilities weighed by label, and a line not sure enough of its label (the least
    probability of that label, one per label) left as chatter."""
    q = p * np.asarray(scale)
    q = q / q.sum(axis=1, keepdims=True)
    unsure = q.max(axis=1) < np.asarray(least)[q.argmax(axis=1)]
    q[unsure] = 0
    q[unsure, LABELS.index("chatter")] = 1
    return q


def figure(p, rows):
    """What the report cares for: quoted lines under a heading that fits them, firm promises
    found, no hedge under a firm heading, over the three templates."""
    predicted = [LABELS[k] for k in p.argmax(axis=1)]
    truth = [r["label"] for r in rows]
    right = sum(a == b for a, b in zip(predicted, truth)) / len(rows)
    quoted = fitting = hedges_firm = 0
    for headings in HEADINGS.values():
        for a, b in zip(predicted, truth):
            heading = headings.get(a)
            if heading:
                quoted += 1
                fitting += b in FITS[heading]
                hedges_firm += b == "hedge" and heading in FIRM_HEADINGS
    placement = fitting / max(1, quoted)
    # Each template on its own: every one of them is to place its quotes well.
    worst = min(
        sum(truth_k in FITS[headings[a]] for a, truth_k in zip(predicted, truth) if a in headings)
        / max(1, sum(a in headings for a in predicted))
        for headings in HEADINGS.values())
    promises = [a for a, b in zip(predicted, truth) if b == "promise"]
    found = sum(a == "promise" for a in promises) / max(1, len(promises))
    # A page that quotes only what it is sure of leaves the rest of the day out: lines said
    # with a kind, quoted at all.
    said = [a for a, b in zip(predicted, truth) if b != "chatter"]
    covered = sum(a != "chatter" for a in said) / max(1, len(said))
    # And a line quoted under the wrong heading is missing from its own: of the lines each
    # template has a heading for, those quoted under a heading that fits them. Counting any quote
    # as covered let a decision read as a point pass (it is quoted, under 要点), and the weights
    # per label traded decisions for points, which cost a placement only in one template.
    filed = sum(a in headings and b in FITS[headings[a]] for headings in HEADINGS.values() for a, b in zip(predicted, truth)
                if b in headings) / max(1, sum(b in headings for headings in HEADINGS.values() for b in truth))
    return {"right": right, "placement": placement, "worst": worst, "promises": found, "covered": covered, "filed": filed,
            "hedges_firm": hedges_firm, "score": placement + found + filed / 2 - hedges_firm / len(rows) * HEDGE_COST}


def confusion(p, rows):
    """Rows: the label said; columns: the label judged."""
    predicted = p.argmax(axis=1)
    print("  said \\ judged " + " ".join(f"{l[:7]:>7}" for l in LABELS))
    for i, label in enumerate(LABELS):
        counts = [sum(1 for r, k in zip(rows, predicted) if r["label"] == label and k == j) for j in range(len(LABELS))]
        print(f"  {label:14} " + " ".join(f"{c:7}" for c in counts))


def cross_validated(rows, groups, c, folds):
    p = np.zeros((len(rows), len(LABELS)))
    for learn, judge in folds:
        model, vocabulary = fit([rows[i] for i in learn], groups, c)
        p[judge] = probabilities(model, vocabulary, [rows[i] for i in judge], groups)
    return p


# Vetoes that stand whatever the tune days say: a line the cues read as a hedge is never put
# under a firm heading, and a question asked for effect is not left open. The tune days have
# too few such lines for cross-validation to see them (with them or without, the same hedges
# under firm headings there), while without them the engine's own labelled test days put
# "样稿周五之前肯定出不来。" under 接下来要做 and three rhetorical questions under 待确认.
STANDING_VETOES = ["c:hedge", "c:rhetorical"]


def tuned(p, rows, groups, say=lambda text: None):
    """The vetoes that stand and those that help, then the weights per label and the least
    probability a quoted line needs, searched one at a time over cross-validated probabilities."""
    vetoes = [v for v in CANDIDATE_VETOES if v["if"] in STANDING_VETOES and v["if"].split(":")[0] in groups]
    for veto in CANDIDATE_VETOES:
        if veto in vetoes:
            continue
        if veto["if"].split(":")[0] not in groups:
            continue
        before = figure(vetoed(p, rows, vetoes), rows)
        after = figure(vetoed(p, rows, vetoes + [veto]), rows)
        keep = after["score"] > before["score"]
        say(f"  veto {veto['if']} not {','.join(veto['not'])}: placement {before['placement']:.3f} → {after['placement']:.3f}, "
            f"promises {before['promises']:.3f} → {after['promises']:.3f}, hedges as firm "
            f"{before['hedges_firm']} → {after['hedges_firm']}: {'kept' if keep else 'dropped'}")
        if keep:
            vetoes.append(veto)
    p = vetoed(p, rows, vetoes)
    scale, least = [1.0] * len(LABELS), [0.0] * len(LABELS)
    best = figure(p, rows)["score"]
    # One pass, each weight within a factor of two: enough to lean away from the costly
    # mistakes, too little to learn the tune days' quirks.
    for k in range(len(LABELS)):
        for factor in FACTORS:
            trial = scale.copy()
            trial[k] = factor
            f = figure(decided(p, trial, least), rows)
            if f["score"] > best + 1e-9:
                best, scale = f["score"], trial
    # The least probability a line needs to be quoted as its label, one label at a time: a
    # firm label may ask for more sureness than a tentative one.
    for k in range(len(LABELS)):
        if LABELS[k] == "chatter":
            continue
        for trial in LEASTS:
            candidate = least.copy()
            candidate[k] = trial
            f = figure(decided(p, scale, candidate), rows)
            if f["score"] > best + 1e-9:
                best, least = f["score"], candidate
    scale = [round(v, 3) for v in scale]
    p = decided(p, scale, least)
    return {"vetoes": vetoes, "scale": scale, "least": least, "figure": figure(p, rows), "p": p}


def write(path, model):
    """kinds.json as the engine reads it (kinds.mjs, readKinds): the features one string, one a
    line, and the weights as little-endian 32-bit floats in base64; thousands of strings and
    numbers in JSON cost the engine more to parse than a day's lines cost to judge."""
    assert not any("\n" in f for f in model["features"])
    packed = dict(model, features="\n".join(model["features"]),
                  weights=base64.b64encode(np.asarray(model["weights"], dtype="<f4").tobytes()).decode("ascii"))
    path.write_text(json.dumps(packed, ensure_ascii=False, separators=(",", ":")) + "\n", encoding="utf-8")


def source(day):
    """The day a voiced day ("r-…") was read from: the two are one group in every fold, or the
    written day would be judged by a model that learned its own lines from the voiced one."""
    return day[2:] if day.startswith("r-") else day


def voiced(row):
    return row["day"].startswith("r-")


def main():
    args = [a for a in sys.argv[1:] if not a.startswith("--")]
    option = lambda name: next((a.split("=", 1)[1] for a in sys.argv[1:] if a.startswith(f"--{name}=")), None)
    apart = (option("apart") or "").split(",") if option("apart") else []
    folds_out = Path(option("folds")) if option("folds") else None
    rows = read(args[0])
    days = [source(r["day"]) for r in rows]
    folds = list(GroupKFold(n_splits=5).split(rows, groups=days))
    print(f"{len(rows)} lines in {len(set(days))} tune days; "
          + ", ".join(f"{l} {sum(r['label'] == l for r in rows)}" for l in LABELS))
    # Groups and regularisation are chosen by the cross-validated log loss, which moves smoothly
    # with the model; the page's figures, which move by whole lines, choose only the vetoes
    # and the weights per label.
    truth = np.array([LABELS.index(r["label"]) for r in rows])
    tried = []
    for groups, c in ([(option("groups").split("+"), float(option("c") or 1))] if option("groups") else product(GROUPS, CS)):
        p = cross_validated(rows, groups, c, folds)
        loss = -np.log(np.clip(p[np.arange(len(rows)), truth], 1e-9, 1)).mean()
        f = figure(p, rows)
        print(f"  groups {'+'.join(groups):8} C {c:<4} log loss {loss:.3f} right {f['right']:.3f} placement {f['placement']:.3f} "
              f"promises {f['promises']:.3f} hedges as firm {f['hedges_firm']}")
        tried.append((groups, c, loss))
    # Each group costs the engine time on every line: a costlier set must earn its place.
    least_loss = min(t[2] for t in tried)
    groups, c, _ = min((t for t in tried if t[2] <= least_loss + GROUP_MARGIN),
                       key=lambda t: (GROUPS.index(t[0]) if t[0] in GROUPS else 0, t[2]))
    print(f"chosen: groups {'+'.join(groups)}, C {c}")
    # The recogniser's lines are learned from only if they help the written ones: both ways are
    # judged on the written lines alone, over the same folds.
    written = [i for i, r in enumerate(rows) if not voiced(r)]
    if len(written) < len(rows):
        with_voice = cross_validated(rows, groups, c, folds)[written]
        written_rows = [rows[i] for i in written]
        without = cross_validated(written_rows, groups, c,
                                  list(GroupKFold(n_splits=5).split(written_rows, groups=[days[i] for i in written])))
        a, b = tuned(without, written_rows, groups)["figure"], tuned(with_voice, written_rows, groups)["figure"]
        keep = b["score"] > a["score"]
        print(f"recogniser-written lines: written lines judged without them {a['score']:.3f} (placement {a['placement']:.3f}, "
              f"promises {a['promises']:.3f}, hedges as firm {a['hedges_firm']}), with them {b['score']:.3f} (placement "
              f"{b['placement']:.3f}, promises {b['promises']:.3f}, hedges as firm {b['hedges_firm']}): "
              f"{'learned from' if keep else 'left out'}")
        if not keep:
            rows, days = written_rows, [days[i] for i in written]
            folds = list(GroupKFold(n_splits=5).split(rows, groups=days))
    t = tuned(cross_validated(rows, groups, c, folds), rows, groups, print)
    vetoes, scale, least, final, p = t["vetoes"], t["scale"], t["least"], t["figure"], t["p"]
    print(f"weights per label {dict(zip(LABELS, scale))}, least probability {least}")
    confusion(p, rows)
    if len(args) > 1:
        # The lines judged wrong under cross-validation, to read (tune days only; the days set
        # apart are left out, so that they stay unread).
        with open(args[1], "w", encoding="utf-8") as out:
            for r, k in zip(rows, p.argmax(axis=1)):
                if LABELS[k] != r["label"] and r["day"] not in apart:
                    out.write(f"{r['day']}: {r['label']} → {LABELS[k]} | {r.get('text', '')}\n")
    if apart:
        for name, keep in [("days set apart", lambda r: r["day"] in apart), ("the other days", lambda r: r["day"] not in apart)]:
            chosen = [i for i, r in enumerate(rows) if keep(r)]
            f = figure(p[chosen], [rows[i] for i in chosen])
            print(f"  {name} ({len(chosen)} lines): right {f['right']:.3f} placement {f['placement']:.3f} (worst template {f['worst']:.3f}) "
                  f"promises {f['promises']:.3f} covered {f['covered']:.3f} filed {f['filed']:.3f} hedges as firm {f['hedges_firm']}")
    print(f"cross-validated, vetoes and weights applied: right {final['right']:.3f} placement {final['placement']:.3f} "
          f"(worst template {final['worst']:.3f}) "
          f"promises {final['promises']:.3f} covered {final['covered']:.3f} filed {final['filed']:.3f} hedges as firm {final['hedges_firm']}")

    settings = {"groups": groups, "vetoes": vetoes, "scale": scale, "least": least}
    if folds_out:
        # One model per fold, fitted without its days and with the settings chosen above, for
        # crossval.mjs to judge those days' pages through the engine.
        folds_out.mkdir(parents=True, exist_ok=True)
        for k, (learn, judge) in enumerate(folds):
            model, vocabulary = fit([rows[i] for i in learn], groups, c)
            write(folds_out / f"fold-{k}.json", dict(packed(model, vocabulary, settings),
                                                      days=sorted({rows[i]["day"] for i in judge})))
        print(f"wrote {len(folds)} fold models to {folds_out}")
    model, vocabulary = fit(rows, groups, c)
    written = packed(model, vocabulary, settings)
    write(OUT, written)
    print(f"wrote {OUT.name}: {len(written['features'])} features, {OUT.stat().st_size} bytes")


def packed(model, vocabulary, settings):
    """The model as kinds.json has it, weights too small to change a line's kind left out."""
    coef = np.zeros((len(LABELS), len(vocabulary)))
    bias = np.zeros(len(LABELS))
    # Binary logistic regression has one row for the second class; lbfgs multinomial has one per class.
    coef[model.classes_] = model.coef_
    bias[model.classes_] = model.intercept_
    bias[[k for k in range(len(LABELS)) if k not in model.classes_]] = -1e3
    features, weights = [], []
    for j, feature in enumerate(vocabulary):
        w = coef[:, j]
        if np.abs(w).max() >= PRUNE:
            features.append(feature)
            weights.extend(round(float(v), 3) for v in w)
    return {"labels": LABELS, "groups": settings["groups"], "bias": [round(float(v), 3) for v in bias],
            "vetoes": settings["vetoes"], "scale": settings["scale"], "least": settings["least"],
            "features": features, "weights": weights}

if __name__ == "__main__":
    main()
