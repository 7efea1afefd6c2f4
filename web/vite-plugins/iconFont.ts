import { Blob, Face, Font } from 'harfbuzzjs'
import { convert } from 'fontverter'
import subsetFont from 'subset-font'

export interface IconGlyph {
  name: string
  codePoint: number
}

function outlines(font: Uint8Array): (codePoint: number) => string | undefined {
  const face = new Font(new Face(new Blob(font)))
  return (codePoint) => {
    const glyph = face.nominalGlyph(codePoint)
    return glyph === undefined || glyph === 0 ? undefined : face.glyphToPath(glyph)
  }
}

/** The icon font cut down to the given icons, as WOFF2. Fails, naming them, when any icon's
 *  outline did not come through unchanged, so a lost icon stops the build instead of showing blank. */
export async function subsetIconFont(trueType: Uint8Array, icons: readonly IconGlyph[]): Promise<Uint8Array> {
  const text = String.fromCodePoint(...icons.map((icon) => icon.codePoint))
  const subset = await subsetFont(Buffer.from(trueType), text, { targetFormat: 'truetype' })
  const before = outlines(trueType)
  const after = outlines(subset)
  const lost = icons.filter(({ codePoint }) => {
    const outline = before(codePoint)
    return outline === undefined || after(codePoint) !== outline
  })
  if (lost.length > 0) {
    throw new Error(`The icon font has no glyph for ${lost.map((icon) => icon.name).join(', ')}`)
  }
  return convert(subset, 'woff2')
}
