#!/usr/bin/env python3
"""A measuring probe, not part of the build: how much a small convolutional
network gains over lanczos3 at x2, to size a non-linear successor of the
superres filters before writing it in C++.

The network works at the low resolution and gives the four phases of each
pixel (a pixel shuffle), added to a lanczos3 x2 of the input: luma only, in
floating point (PyTorch, Debian's python3-torch). By default no layer has a
bias and each first-layer kernel sums to zero, so a flat input gives no
change at all; --biases trains the usual network instead.

Training pictures: the list scripts/train-superres.sh writes
(build/superres-training.txt), each fitted in 1400 x 1400, reduced by
Pillow's Lanczos (which matches lanczos3) or bicubic, half of the second
copies JPEG-compressed at q70-95. Validation: any list of photos, each fitted
in 1600 x 1600 and cut to a multiple of 4 as the quality benchmark does,
reduced by Lanczos (and a JPEG q85 of that). Prints the gain in PSNR on luma
(BT.601 weights, over the whole picture) of every photo and the means.

    python3 network_probe.py data --train build/superres-training.txt --val photos.txt --work /tmp/probe
    python3 network_probe.py train --work /tmp/probe --c 16 --layers 2
"""
import argparse
import io
import random
import sys
import time

import numpy as np
from PIL import Image


def luma(img):
    a = np.asarray(img.convert("RGB"), dtype=np.float64)
    return (0.299 * a[..., 0] + 0.587 * a[..., 1] + 0.114 * a[..., 2]).astype(np.float32)


def fit(img, side):
    f = min(1.0, side / img.width, side / img.height)
    if f < 1:
        img = img.resize((round(img.width * f), round(img.height * f)), Image.LANCZOS)
    return img.crop((0, 0, img.width // 4 * 4, img.height // 4 * 4))


def jpeg(img, quality):
    b = io.BytesIO()
    img.save(b, "JPEG", quality=quality)
    b.seek(0)
    return Image.open(b).convert("RGB")


def prepare(args):
    rng = random.Random(1)
    arrays = []
    for path in open(args.train).read().split():
        img = fit(Image.open(path).convert("RGB"), 1400)
        w, h = img.size
        for copy in range(2):
            kind = Image.LANCZOS if copy == 0 or rng.random() < 0.5 else Image.BICUBIC
            small = img.resize((w // 2, h // 2), kind)
            if copy == 1 and rng.random() < 0.5:
                small = jpeg(small, rng.randint(70, 95))
            arrays += [luma(small), luma(img), luma(small.resize((w, h), Image.LANCZOS))]
    np.savez(f"{args.work}/train.npz", *arrays)
    arrays = []
    for path in open(args.val).read().split():
        img = fit(Image.open(path).convert("RGB"), 1600)
        w, h = img.size
        small = img.resize((w // 2, h // 2), Image.LANCZOS)
        compressed = jpeg(small, 85)
        arrays += [luma(img), luma(small), luma(small.resize((w, h), Image.LANCZOS)),
                   luma(compressed), luma(compressed.resize((w, h), Image.LANCZOS))]
    np.savez(f"{args.work}/val.npz", *arrays)


def train(args):
    import torch
    import torch.nn as nn

    torch.manual_seed(1)
    np.random.seed(1)
    torch.set_num_threads(args.threads)

    class ZeroSumConv(nn.Conv2d):
        """Kernels that each sum to zero: a flat input gives no feature."""

        def forward(self, x):
            w = self.weight - self.weight.mean(dim=(1, 2, 3), keepdim=True)
            return nn.functional.conv2d(nn.functional.pad(x, [self.kernel_size[0] // 2] * 4, mode="replicate"), w)

    def conv(cin, cout, k):
        return nn.Conv2d(cin, cout, k, padding=k // 2, padding_mode="replicate", bias=args.biases)

    first = conv(1, args.c, args.k0) if args.biases else ZeroSumConv(1, args.c, args.k0, bias=False)
    layers = [first, nn.ReLU()]
    for _ in range(args.layers):
        layers += [conv(args.c, args.c, 3), nn.ReLU()]
    last = conv(args.c, 4, 3)
    nn.init.zeros_(last.weight)
    body = nn.Sequential(*layers, last, nn.PixelShuffle(2))
    print("weights", sum(p.numel() for p in body.parameters()),
          "multiplications a low-resolution pixel", args.k0 ** 2 * args.c + args.layers * 9 * args.c ** 2 + 36 * args.c)

    t = np.load(f"{args.work}/train.npz")
    a = [t[f"arr_{i}"] / 255 for i in range(len(t.files))]
    pictures = [a[i:i + 3] for i in range(0, len(a), 3)]

    def batch():
        out = [[], [], []]
        ps = args.patch
        for _ in range(args.batch):
            small, large, base = pictures[np.random.randint(len(pictures))]
            y, x = np.random.randint(small.shape[0] - ps), np.random.randint(small.shape[1] - ps)
            crops = [small[y:y + ps, x:x + ps], large[2 * y:2 * y + 2 * ps, 2 * x:2 * x + 2 * ps],
                     base[2 * y:2 * y + 2 * ps, 2 * x:2 * x + 2 * ps]]
            k = np.random.randint(8)  # one of the 8 symmetries of the square
            for i, c in enumerate(crops):
                out[i].append(np.rot90(c.T if k & 4 else c, k & 3).copy())
        return [torch.from_numpy(np.stack(o)[:, None].astype(np.float32)) for o in out]

    optimiser = torch.optim.Adam(body.parameters(), args.lr)
    schedule = torch.optim.lr_scheduler.CosineAnnealingLR(optimiser, args.iters)
    start = time.time()
    for it in range(args.iters):
        small, large, base = batch()
        loss = ((base + body(small) - large) ** 2).mean()
        optimiser.zero_grad()
        loss.backward()
        optimiser.step()
        schedule.step()
        if it % 1000 == 0:
            print(f"iteration {it}, {time.time() - start:.0f} s", flush=True)

    def source_range(small):
        # Each x2 pixel's range of the 2 x 2 source pixels around it (centre
        # aligned: an even row or column lies between source i - 1 and i, an
        # odd one between i and i + 1), as superres holds its pixels.
        p = np.pad(small, 1, mode="edge")
        lo = np.minimum(np.minimum(p[:-1, :-1], p[:-1, 1:]), np.minimum(p[1:, :-1], p[1:, 1:]))
        hi = np.maximum(np.maximum(p[:-1, :-1], p[:-1, 1:]), np.maximum(p[1:, :-1], p[1:, 1:]))
        h, w = small.shape
        rows = np.arange(2 * h) // 2 + np.arange(2 * h) % 2
        cols = np.arange(2 * w) // 2 + np.arange(2 * w) % 2
        return lo[np.ix_(rows, cols)], hi[np.ix_(rows, cols)]

    def psnr(x, y):
        return 10 * np.log10(255 ** 2 / np.mean((x.astype(np.float64) - y) ** 2))

    v = np.load(f"{args.work}/val.npz")
    va = [v[f"arr_{i}"] for i in range(len(v.files))]
    gains = [[], [], [], []]  # x2, JPEG x2, each as it is and held to the source's range
    with torch.no_grad():
        for i in range(0, len(va), 5):
            original, small, base, small_q, base_q = va[i:i + 5]
            for case, (s, b) in enumerate([(small, base), (small_q, base_q)]):
                r = body(torch.from_numpy(s / 255)[None, None].float())[0, 0].numpy() * 255 + b
                lo, hi = source_range(s)
                gains[case].append(psnr(original, np.clip(r, 0, 255)) - psnr(original, b))
                gains[case + 2].append(psnr(original, np.clip(r, lo, hi)) - psnr(original, b))
    for case, name in enumerate(["x2", "JPEG x2", "x2 held to the source's range", "JPEG x2 held"]):
        g = np.array(gains[case])
        print(" ".join(f"{x:+.2f}" for x in g))
        print(f"{name}: mean {g.mean():+.3f}, worst {g.min():+.3f}, best {g.max():+.3f}")


def main():
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    sub = p.add_subparsers(dest="command", required=True)
    d = sub.add_parser("data")
    d.add_argument("--train", required=True)
    d.add_argument("--val", required=True)
    d.add_argument("--work", required=True)
    t = sub.add_parser("train")
    t.add_argument("--work", required=True)
    t.add_argument("--c", type=int, default=16, help="channels of the hidden layers")
    t.add_argument("--layers", type=int, default=2, help="hidden 3 x 3 layers")
    t.add_argument("--k0", type=int, default=5, help="side of the first layer's kernels")
    t.add_argument("--iters", type=int, default=6000)
    t.add_argument("--batch", type=int, default=32)
    t.add_argument("--patch", type=int, default=48, help="side of a low-resolution training crop")
    t.add_argument("--lr", type=float, default=1e-3)
    t.add_argument("--biases", action="store_true")
    t.add_argument("--threads", type=int, default=7)
    args = p.parse_args()
    prepare(args) if args.command == "data" else train(args)


if __name__ == "__main__":
    sys.exit(main())
