// Draws a long list a few items per frame: the first frame shows what fits on screen at once, and
// the page stays responsive while the rest follows. Once the whole list is out, new items show at
// once.
import { onBeforeUnmount, onMounted, ref, type Ref } from 'vue'

export function useProgressiveCount(total: () => number, first: number, perFrame: number): Ref<number> {
  const shown = ref(first)
  let frame = 0

  function grow(): void {
    if (shown.value >= total()) {
      shown.value = Number.POSITIVE_INFINITY
      return
    }
    shown.value += perFrame
    frame = requestAnimationFrame(grow)
  }

  onMounted(() => (frame = requestAnimationFrame(grow)))
  onBeforeUnmount(() => cancelAnimationFrame(frame))
  return shown
}
