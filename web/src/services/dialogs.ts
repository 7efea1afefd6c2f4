import { message, type MessageButtons } from '../bridge/dialog'

export type QuestionKind = 'info' | 'warning'

const DEFAULT_OK_LABEL = 'Yes'
const DEFAULT_CANCEL_LABEL = 'No'

/**
 * Asks a question in a modal box and answers true exactly when the OK button closed it;
 * a box closed without a button counts as declined. Callers raise the window first.
 */
export async function askQuestion(
  question: string,
  title: string,
  kind: QuestionKind,
  okLabel?: string,
  cancelLabel?: string,
): Promise<boolean> {
  const custom = okLabel !== undefined || cancelLabel !== undefined
  const buttons: MessageButtons = custom
    ? { ok: okLabel ?? DEFAULT_OK_LABEL, cancel: cancelLabel ?? DEFAULT_CANCEL_LABEL }
    : 'YesNo'
  const answer = await message(question, { title, kind, buttons })
  return answer === (custom ? (okLabel ?? DEFAULT_OK_LABEL) : DEFAULT_OK_LABEL)
}

/**
 * Asks a Yes/No question that only pressing Yes accepts: Return, like Escape, answers No, so a
 * user typing elsewhere when the box appears does not accept it by reflex.
 */
export async function askQuestionDefaultingToNo(question: string, title: string, kind: QuestionKind): Promise<boolean> {
  const answer = await message(question, { title, kind, buttons: 'YesNo', declineByDefault: true })
  return answer === DEFAULT_OK_LABEL
}
