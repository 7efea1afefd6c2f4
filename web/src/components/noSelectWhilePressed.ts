import { onBeforeUnmount } from 'vue'

// While a pointer is pressed on the log bar no text anywhere in the page gets selected: a drag that
// starts on the bar would otherwise sweep a selection across the page and the log.

export const NO_SELECT_CLASS = 'no-select'

function cancelSelection(event: Event): void {
  event.preventDefault()
}

export function useNoSelectWhilePressed(): { onPointerDown: () => void } {
  const root = document.documentElement

  function release(): void {
    root.classList.remove(NO_SELECT_CLASS)
    document.removeEventListener('selectstart', cancelSelection)
    window.removeEventListener('pointerup', release)
  }

  function onPointerDown(): void {
    root.classList.add(NO_SELECT_CLASS)
    document.addEventListener('selectstart', cancelSelection)
    window.addEventListener('pointerup', release)
  }

  onBeforeUnmount(release)
  return { onPointerDown }
}
