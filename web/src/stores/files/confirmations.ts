import { askQuestion } from '../../services/dialogs'
import { showMainWindow } from '../../services/window'

// The questions the views ask before a check-out ends; each raises the window first.

export async function confirmSendBack(filename: string): Promise<boolean> {
  await showMainWindow()
  return askQuestion(
    `Send "${filename}" back to TESK? This will upload your changes and unlock the file.`,
    'Confirm return',
    'info',
  )
}

export async function confirmDiscard(filename: string): Promise<boolean> {
  await showMainWindow()
  return askQuestion(
    `Discard "${filename}"? The local copy will be deleted and the file unlocked in TESK.`,
    'Confirm discard',
    'warning',
  )
}

export async function confirmDiscardAll(label: string): Promise<boolean> {
  await showMainWindow()
  return askQuestion(
    `Discard all files for ${label}? Local copies will be deleted and locked files unlocked.`,
    'Confirm discard all',
    'warning',
  )
}
