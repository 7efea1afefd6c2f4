import { invoke } from './core'

export type MessageKind = 'info' | 'warning' | 'error'

/**
 * Buttons of a message box: absent for the single OK button, "YesNo" for Yes and No,
 * or a custom pair of labels.
 */
export type MessageButtons = 'YesNo' | { ok: string; cancel: string }

export interface MessageOptions {
  title?: string
  kind?: MessageKind
  buttons?: MessageButtons
  /** Return presses the declining button instead of the accepting one. */
  declineByDefault?: boolean
}

/**
 * Shows a modal message box and answers the label of the button that closed it:
 * "Yes", "No", "Ok" or "Cancel" for standard buttons, a custom button's own label otherwise.
 */
export function message(text: string, options: MessageOptions = {}): Promise<string> {
  return invoke<string>('dialog|message', {
    message: text,
    title: options.title,
    kind: options.kind,
    buttons: options.buttons,
    declineByDefault: options.declineByDefault,
  })
}

export interface OpenFolderOptions {
  defaultPath?: string
  title?: string
}

/** Shows the folder chooser; answers the chosen folder, or null when the user cancels. */
export function openFolder(options: OpenFolderOptions = {}): Promise<string | null> {
  return invoke<string | null>('dialog|open', {
    options: { directory: true, defaultPath: options.defaultPath, title: options.title },
  })
}
