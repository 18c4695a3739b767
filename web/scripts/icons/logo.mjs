// The Corvane logo drawn with signed distance fields: a yellow sticky note with a
// red pin and a check mark. Coverage comes from the distance, so edges are smooth.

const TOP = [254, 240, 138];
const BOTTOM = [250, 204, 21];
const EDGE = [202, 138, 4];
const INK = [120, 53, 15];
const PIN = [220, 38, 38];
const PIN_LIGHT = [252, 165, 165];

const clamp01 = (v) => Math.min(1, Math.max(0, v));
const smoothstep = (a, b, v) => {
  const t = clamp01((v - a) / (b - a));
  return t * t * (3 - 2 * t);
};

function roundedSquare(x, y, x0, side, radius) {
  const half = side / 2;
  const qx = Math.abs(x - (x0 + half)) - (half - radius);
  const qy = Math.abs(y - (x0 + half)) - (half - radius);
  const outside = Math.hypot(Math.max(qx, 0), Math.max(qy, 0));
  return outside + Math.min(Math.max(qx, qy), 0) - radius;
}

function segment(x, y, [ax, ay], [bx, by]) {
  const dx = bx - ax;
  const dy = by - ay;
  const t = clamp01(((x - ax) * dx + (y - ay) * dy) / (dx * dx + dy * dy));
  return Math.hypot(x - (ax + t * dx), y - (ay + t * dy));
}

function polyline(x, y, points, halfWidth) {
  let d = Infinity;
  for (let i = 1; i < points.length; i++) d = Math.min(d, segment(x, y, points[i - 1], points[i]));
  return d - halfWidth;
}

const circle = (x, y, cx, cy, r) => Math.hypot(x - cx, y - cy) - r;

/**
 * style "icon": rounded note on a transparent square (a soft shadow from 128 px up);
 * style "full": the note colour fills the square and the mark sits in the central
 * 80 %, for platforms that cut their own mask.
 */
export function renderLogo(size, style = 'icon') {
  const rgba = new Uint8Array(size * size * 4);
  const px = 1 / size;
  const full = style === 'full';
  const small = size <= 48;
  const margin = full ? 0 : small ? 0.02 : 0.08;
  const side = 1 - 2 * margin;
  const radius = side * 0.22;
  const mark = full ? { x0: 0.1, side: 0.8 } : { x0: margin, side };
  const check = small
    ? [[0.22, 0.54], [0.42, 0.73], [0.78, 0.33]]
    : [[0.27, 0.58], [0.44, 0.74], [0.74, 0.42]];
  const checkHalf = small ? 0.085 : 0.052;

  for (let py = 0; py < size; py++) {
    for (let pxi = 0; pxi < size; pxi++) {
      const x = (pxi + 0.5) * px;
      const y = (py + 0.5) * px;
      const acc = [0, 0, 0, 0];
      const over = (color, alpha) => {
        for (let c = 0; c < 3; c++) acc[c] = color[c] * alpha + acc[c] * (1 - alpha);
        acc[3] = alpha + acc[3] * (1 - alpha);
      };
      const cover = (sd) => clamp01(0.5 - sd / px);

      const bodySd = full ? -1 : roundedSquare(x, y, margin, side, radius);
      if (!full && !small) {
        const shadowSd = roundedSquare(x, y - 0.012, margin, side, radius);
        over([0, 0, 0], 0.22 * (1 - smoothstep(-0.02, 0.04, shadowSd)));
      }
      const body = cover(bodySd);
      const t = clamp01((x + y - 2 * margin) / (2 * side));
      over(TOP.map((c, i) => c + (BOTTOM[i] - c) * t), body);
      if (!full) {
        const edgeWidth = Math.max(px, 0.008);
        over(EDGE, 0.55 * body * cover(Math.abs(bodySd + edgeWidth / 2) - edgeWidth / 2));
      }

      // Mark coordinates: 0..1 across the mark frame.
      const u = (x - mark.x0) / mark.side;
      const v = (y - mark.x0) / mark.side;
      const toPixels = (sd) => sd * mark.side;
      over(INK, body * cover(toPixels(polyline(u, v, check, checkHalf))));
      if (!small) {
        over([0, 0, 0], 0.25 * (1 - smoothstep(-0.01, 0.03, toPixels(circle(u, v, 0.515, 0.245, 0.075)))));
        over(PIN, cover(toPixels(circle(u, v, 0.5, 0.22, 0.085))));
        over(PIN_LIGHT, cover(toPixels(circle(u, v, 0.475, 0.19, 0.026))));
      }

      const at = (py * size + pxi) * 4;
      const a = acc[3];
      for (let c = 0; c < 3; c++) rgba[at + c] = a > 0 ? Math.round(Math.min(255, acc[c] / a)) : 0;
      rgba[at + 3] = Math.round(a * 255);
    }
  }
  return { width: size, height: size, rgba };
}
