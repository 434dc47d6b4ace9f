// Alarm sounds: the built-in ones synthesised with Web Audio, a user's
// sound file played in a loop, for a bounded duration. The store says what
// is playing so the pages (and tests) can see it.
import { create } from 'zustand';
import type { PlayRequest } from './alarmLogic';

interface SoundStore {
  playing: string | null;
  ctx: AudioContext | null;
  stopCurrent: (() => void) | null;
  endTimer: ReturnType<typeof setTimeout> | null;
}

export const useSoundStore = create<SoundStore>(() => ({ playing: null, ctx: null, stopCurrent: null, endTimer: null }));

type Wave = OscillatorType;

/** One scheduled tone: start offset in the period, frequency, wave, gain envelope. */
interface Tone {
  at: number;
  freq: number;
  wave: Wave;
  gain: number;
  fall: number; // seconds to 0.01 (or `floor`)
  linear?: boolean;
  floor?: number;
}

/** Periods of the built-in sounds made of separate tones. */
const TONE_PATTERNS: Record<string, { period: number; tones: Tone[] }> = {
  beep: { period: 0.5, tones: [{ at: 0, freq: 880, wave: 'sine', gain: 0.5, fall: 0.5 }] },
  alert: {
    period: 1,
    tones: [0, 0.3, 0.6].map((at) => ({ at, freq: 1000, wave: 'square' as Wave, gain: 0.3, fall: 0.15 })),
  },
  chime: {
    period: 1.5,
    tones: [523, 659, 784].map((freq, i) => ({ at: i * 0.2, freq, wave: 'sine' as Wave, gain: 0.3, fall: 0.4 })),
  },
  pulse: { period: 0.5, tones: [{ at: 0, freq: 400, wave: 'sine', gain: 0.5, fall: 0.2 }] },
  electronic: {
    period: 0.5,
    tones: [800, 1200, 1600].map((freq, i) => ({ at: i * 0.1, freq, wave: 'square' as Wave, gain: 0.15, fall: 0.05, linear: true })),
  },
  sonar: { period: 2, tones: [{ at: 0, freq: 1000, wave: 'sine', gain: 0.6, fall: 1.5, floor: 0.001 }] },
};

export const BUILT_IN_SOUNDS = ['beep', 'siren', 'alert', 'emergency', 'chime', 'buzz', 'pulse', 'electronic', 'sonar'] as const;

function scheduleTones(ctx: AudioContext, out: AudioNode, t0: number, end: number, p: { period: number; tones: Tone[] }, nodes: AudioScheduledSourceNode[]) {
  for (let start = t0; start < end; start += p.period) {
    for (const t of p.tones) {
      const at = start + t.at;
      if (at >= end) continue;
      const osc = ctx.createOscillator();
      const g = ctx.createGain();
      osc.type = t.wave;
      osc.frequency.setValueAtTime(t.freq, at);
      g.gain.setValueAtTime(t.gain, at);
      const to = Math.min(at + t.fall, end);
      if (t.linear) g.gain.linearRampToValueAtTime(0.01, to);
      else g.gain.exponentialRampToValueAtTime(t.floor ?? 0.01, to);
      osc.connect(g).connect(out);
      osc.start(at);
      osc.stop(to);
      nodes.push(osc);
    }
  }
}

/** One continuous oscillator whose frequency or gain follows a period pattern. */
function scheduleContinuous(ctx: AudioContext, out: AudioNode, sound: string, t0: number, end: number, nodes: AudioScheduledSourceNode[]) {
  const osc = ctx.createOscillator();
  const g = ctx.createGain();
  osc.type = 'sawtooth';
  const f = osc.frequency;
  if (sound === 'siren') {
    g.gain.setValueAtTime(0.3, t0);
    for (let s = t0; s < end; s += 1.5) {
      f.setValueAtTime(400, s);
      f.linearRampToValueAtTime(800, s + 0.5);
      f.linearRampToValueAtTime(400, s + 1.0);
      f.linearRampToValueAtTime(800, s + 1.5);
    }
  } else if (sound === 'emergency') {
    g.gain.setValueAtTime(0.4, t0);
    for (let s = t0; s < end; s += 1.2)
      for (let i = 0; i < 6; i++) {
        f.setValueAtTime(600, s + i * 0.2);
        f.setValueAtTime(900, s + i * 0.2 + 0.1);
      }
  } else {
    // buzz
    f.setValueAtTime(150, t0);
    for (let s = t0; s < end; s += 0.5) {
      g.gain.setValueAtTime(0.4, s);
      g.gain.linearRampToValueAtTime(0.01, Math.min(s + 0.3, end));
    }
  }
  osc.connect(g).connect(out);
  osc.start(t0);
  osc.stop(end);
  nodes.push(osc);
}

function audioContext(): AudioContext {
  let ctx = useSoundStore.getState().ctx;
  if (!ctx || ctx.state === 'closed') {
    ctx = new AudioContext();
    useSoundStore.setState({ ctx });
  }
  if (ctx.state === 'suspended') void ctx.resume().catch(() => undefined);
  return ctx;
}

/** Stops whatever sound is playing. */
export function stopAllSounds(): void {
  const s = useSoundStore.getState();
  s.stopCurrent?.();
  if (s.endTimer) clearTimeout(s.endTimer);
  useSoundStore.setState({ playing: null, stopCurrent: null, endTimer: null });
}

/** Plays an alarm sound for its duration, replacing the one playing. */
export function playSound(req: PlayRequest): void {
  stopAllSounds();
  let stop: () => void;
  if (req.sound.startsWith('custom_') && req.customData) {
    const audio = new Audio(req.customData);
    audio.loop = true;
    void audio.play().catch(() => undefined);
    stop = () => {
      audio.pause();
      audio.src = '';
    };
  } else if ((BUILT_IN_SOUNDS as readonly string[]).includes(req.sound)) {
    const ctx = audioContext();
    const t0 = ctx.currentTime + 0.02;
    const end = t0 + req.seconds;
    const nodes: AudioScheduledSourceNode[] = [];
    const out = ctx.createGain();
    out.connect(ctx.destination);
    const p = TONE_PATTERNS[req.sound];
    if (p) scheduleTones(ctx, out, t0, end, p, nodes);
    else scheduleContinuous(ctx, out, req.sound, t0, end, nodes);
    stop = () => {
      for (const n of nodes) {
        try {
          n.stop();
        } catch {
          /* already ended */
        }
      }
      out.disconnect();
    };
  } else {
    return;
  }
  const endTimer = setTimeout(() => {
    if (useSoundStore.getState().stopCurrent === stop) stopAllSounds();
  }, req.seconds * 1000);
  useSoundStore.setState({ playing: req.sound, stopCurrent: stop, endTimer });
}
