"""Fits the rule that weighs the local model's judgement of a line's kind against the
classifier's (engine/lib/judgement.json): log p = log p_classifier + weight * log p_model, then
the least probability a quoted line needs. The classifier's probabilities are cross-validated
over whole tune days (it has learned every tune line, so its own probabilities of them are
sure of everything); the model's come from judgement.mjs. Every fourth tune day is kept out of
the fit, to check it on.

Usage: node bench/analysis/features.mjs tune > f.jsonl
       node bench/analysis/judgement.mjs read tune kinds.json (the model's probabilities)
       python3 bench/analysis/combine.py f.jsonl kinds.json
"""

import json
import sys
from pathlib import Path

import numpy as np
from sklearn.model_selection import GroupKFold

from train import CS, LABELS, OUT, cross_validated, figure, read, vetoed

RULE = Path(__file__).resolve().parents[2] / "engine" / "lib" / "judgement.json"
FLOOR = 1e-4  # as in judgement.mjs
WEIGHTS = [round(0.1 * i, 1) for i in range(0, 21)]
LEASTS = [0.0, 0.3, 0.35, 0.4, 0.45, 0.5, 0.55]


def combined(p, q, scale, weight, least):
    with np.errstate(divide="ignore"):
        z = np.log(p * np.asarray(scale)) + weight * np.log(np.maximum(q, FLOOR))
    z = z - z.max(axis=1, keepdims=True)
    e = np.exp(z)
    e = e / e.sum(axis=1, keepdims=True)
    unsure = e.max(axis=1) < least
    e[unsure] = 0
    e[unsure, LABELS.index("chatter")] = 1
    return e


def main():
    rows = read(sys.argv[1])
    kinds = json.load(open(sys.argv[2], encoding="utf-8"))
    shipped = json.load(open(OUT, encoding="utf-8"))
    groups, scale = shipped["groups"], shipped["scale"]
    days = [r["day"] for r in rows]
    folds = list(GroupKFold(n_splits=5).split(rows, groups=days))
    truth = np.array([LABELS.index(r["label"]) for r in rows])
    best_c = None
    for c in CS:
        p = cross_validated(rows, groups, c, folds)
        loss = -np.log(np.clip(p[np.arange(len(rows)), truth], 1e-9, 1)).mean()
        if best_c is None or loss < best_c[1]:
            best_c = (c, loss, p)
    p = vetoed(best_c[2], rows, shipped["vetoes"])
    missing = [r["text"] for r in rows if r["text"].strip() not in kinds]
    if missing:
        sys.exit(f"{len(missing)} lines have no model probabilities, e.g. {missing[0]}")
    q = np.array([[kinds[r["text"].strip()][label] for label in LABELS] for r in rows])
    order = sorted(set(days))
    kept = np.array([order.index(d) % 4 == 3 for d in days])
    fit = ~kept
    say = lambda name, f: (f"{name}: right {f['right']:.3f} placement {f['placement']:.3f} promises {f['promises']:.3f} "
                           f"covered {f['covered']:.3f} hedges as firm {f['hedges_firm']} score {f['score']:.3f}")
    rows_fit = [r for r, k in zip(rows, fit) if k]
    rows_kept = [r for r, k in zip(rows, kept) if k]
    print(f"{len(rows_fit)} lines in {len(set(d for d, k in zip(days, fit) if k))} days to fit on, "
          f"{len(rows_kept)} in {len(set(d for d, k in zip(days, kept) if k))} kept out; classifier C {best_c[0]}")
    base = lambda mask: combined(p[mask], q[mask], scale, 0, shipped.get("least", 0))
    model_alone = lambda mask: q[mask]
    print(say("fit days, classifier alone (cross-validated)", figure(base(fit), rows_fit)))
    print(say("fit days, model alone", figure(model_alone(fit), rows_fit)))
    best = None
    for weight in WEIGHTS:
        for least in LEASTS:
            f = figure(combined(p[fit], q[fit], scale, weight, least), rows_fit)
            if best is None or f["score"] > best[2]["score"] + 1e-9:
                best = (weight, least, f)
    weight, least, f = best
    print(say(f"fit days, weight {weight} least {least}", f))
    print(say("kept days, classifier alone (cross-validated)", figure(base(kept), rows_kept)))
    print(say(f"kept days, weight {weight} least {least}", figure(combined(p[kept], q[kept], scale, weight, least), rows_kept)))
    RULE.write_text(json.dumps({"weight": weight, "least": least}) + "\n", encoding="utf-8")


if __name__ == "__main__":
    main()
