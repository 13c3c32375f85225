#!/usr/bin/env python3
"""Makes the split ZIP set split.z01, split.z02, split.z03, split.zip with Debian's zip (zip -s 64k).

Items, in order: alpha.bin (stored) fills the first volume so that the local header of beta.txt (deflated)
ends exactly at the end of split.z01 and its data begins split.z02; gamma.bin (stored) runs from split.z02
into split.z03, with its word needlegamma across that boundary; delta.txt (deflated) runs from split.z03
into split.zip; omega.txt (deflated) lies in split.zip. Each item holds needle<its name> once.
Run in an empty folder: python3 make_zip_split.py
"""
import os, random, struct, subprocess, glob

random.seed(20261211)
WORDS = [''.join(random.choice('abcdefghijklmnopqrstuvwxyz') for _ in range(random.randint(2, 9)))
         for _ in range(3000)]

def text(size, needle, at=None):
    out, n = [], 0
    while n < size:
        w = random.choice(WORDS); out.append(w); n += len(w) + 1
    s = ' '.join(out)[:size]
    at = size // 2 if at is None else at
    return (s[:at] + needle + s[at + len(needle):])[:size]

def layout():
    vols = sorted(glob.glob('split.z[0-9][0-9]')) + ['split.zip']
    data = [open(v, 'rb').read() for v in vols]
    starts = [0]
    for d in data[:-1]: starts.append(starts[-1] + len(d))
    joined = b''.join(data); last = data[-1]
    e = last.rfind(b'PK\x05\x06')
    _, disk, cdisk, _, n, _, cdoff, _ = struct.unpack('<IHHHHIIH', last[e:e + 22])
    p, out = starts[cdisk] + cdoff, {}
    for _ in range(n):
        f = struct.unpack('<IHHHHHHIIIHHHHHII', joined[p:p + 46])
        name = joined[p + 46:p + 46 + f[10]].decode()
        lp = starts[f[13]] + f[16]
        l = struct.unpack('<IHHHHHIIIHH', joined[lp:lp + 30])
        out[name] = (f[13], f[16], lp + 30 + l[9] + l[10], f[8])  # disk, offset, joined data start, size
        p += 46 + f[10] + f[11] + f[12]
    return vols, starts, [len(d) for d in data], out

def make(alpha_size, gamma_at=None):
    for f in glob.glob('split.z*'): os.remove(f)
    random.seed(7)
    open('alpha.bin', 'w').write(text(alpha_size, 'needlealpha'))
    open('beta.txt', 'w').write(text(70000, 'needlebeta'))
    open('gamma.bin', 'w').write(text(60000, 'needlegamma', gamma_at))
    open('delta.txt', 'w').write(text(100000, 'needledelta'))
    open('omega.txt', 'w').write(text(3000, 'needleomega'))
    subprocess.run(['zip', '-q', '-s', '64k', '-n', '.bin', 'split.zip', 'alpha.bin', 'beta.txt',
                    'gamma.bin', 'delta.txt', 'omega.txt'], check=True)
    return layout()

for size in range(65300, 65500):
    vols, starts, sizes, items = make(size)
    if items['beta.txt'][2] == starts[1]:  # beta's data begins the second volume
        break
else:
    raise SystemExit('no size puts the header at the boundary')
# gamma's needle across the boundary between its first and second volume.
disk, _, data_start, _ = items['gamma.bin']
boundary = starts[disk + 1] - data_start
vols, starts, sizes, items = make(size, boundary - 5)
for name, v in items.items(): print(name, v)
print(vols, sizes)
for f in ['alpha.bin', 'beta.txt', 'gamma.bin', 'delta.txt', 'omega.txt']: os.remove(f)
