// The hit canvas of a monitoring layer holds one box per component, which
// values and animation ticks do not move.
import type Konva from 'konva';

/**
 * Has `layer` draw its hit canvas on its next draw and afterwards only where
 * that canvas was resized: in monitoring it holds one box per component,
 * which values and ticks do not move, and drawing it on every update costs a
 * walk through every node of the layer. Answers the undo.
 */
export function hitOnce(layer: Konva.Layer): () => void {
  let drawnAt: string | null = null;
  const drawHit = Object.getPrototypeOf(layer).drawHit as Konva.Layer['drawHit'];
  layer.drawHit = function (this: Konva.Layer, can, top) {
    // Into another canvas (an export, a cache) it draws as always.
    if (can || top) return drawHit.call(this, can, top);
    const hit = this.getHitCanvas();
    const at = `${hit.width}x${hit.height}`;
    if (drawnAt === at) return this;
    drawHit.call(this, can, top);
    drawnAt = `${hit.width}x${hit.height}`;
    return this;
  };
  return () => {
    delete (layer as { drawHit?: unknown }).drawHit;
  };
}
