// The font tools ship without type declarations; these are the calls the build makes.
declare module 'subset-font' {
  export default function subsetFont(
    font: Buffer,
    text: string,
    options?: { targetFormat?: 'truetype' | 'woff' | 'woff2' },
  ): Promise<Buffer>
}

declare module 'fontverter' {
  export function convert(font: Uint8Array, toFormat: 'truetype' | 'woff' | 'woff2'): Promise<Buffer>
}
