export type EnergyLevel = 'L4' | 'L3' | 'L2';

export interface EnergySlot {
  level: EnergyLevel | string;
  start: string;
  end: string;
  color: string;
}

export interface ChronotypePreset {
  key: string;
  label: string;
  slots: EnergySlot[];
}

const L4 = '#FF4D4F';
const L3 = '#1890FF';
const L2 = '#52C41A';

export const CHRONOTYPE_PRESETS: readonly ChronotypePreset[] = [
  {
    key: 'early_bird',
    label: '晨型人',
    slots: [
      { level: 'L4', start: '07:00', end: '11:00', color: L4 },
      { level: 'L3', start: '14:00', end: '17:00', color: L3 },
      { level: 'L2', start: '20:00', end: '23:00', color: L2 },
    ],
  },
  {
    key: 'intermediate',
    label: '通用型',
    slots: [
      { level: 'L4', start: '09:00', end: '11:30', color: L4 },
      { level: 'L3', start: '11:30', end: '18:00', color: L3 },
      { level: 'L2', start: '18:00', end: '23:00', color: L2 },
    ],
  },
  {
    key: 'night_owl',
    label: '夜型人',
    slots: [
      { level: 'L4', start: '10:00', end: '12:00', color: L4 },
      { level: 'L4', start: '20:00', end: '23:00', color: L4 },
      { level: 'L3', start: '14:00', end: '18:00', color: L3 },
      { level: 'L2', start: '09:00', end: '10:00', color: L2 },
    ],
  },
];

export const DEFAULT_CHRONOTYPE = 'intermediate';

export const presetSlots = (key: string): EnergySlot[] =>
  (CHRONOTYPE_PRESETS.find((p) => p.key === key) ?? CHRONOTYPE_PRESETS[1]).slots.map((slot) => ({ ...slot }));
