import { invoke } from './core'

/** Base directories of the path service, by the numbers it expects. */
export enum BaseDirectory {
  Audio = 1,
  Cache = 2,
  Config = 3,
  Data = 4,
  LocalData = 5,
  Document = 6,
  Download = 7,
  Picture = 8,
  Public = 9,
  Video = 10,
  Resource = 11,
  Temp = 12,
  AppConfig = 13,
  AppData = 14,
  AppLocalData = 15,
  AppCache = 16,
  AppLog = 17,
  Desktop = 18,
  Executable = 19,
  Font = 20,
  Home = 21,
  Runtime = 22,
  Template = 23,
}

export function resolveDirectory(directory: BaseDirectory): Promise<string> {
  return invoke<string>('path|resolve-directory', { directory })
}

export const appDataDir = (): Promise<string> => resolveDirectory(BaseDirectory.AppData)
export const documentDir = (): Promise<string> => resolveDirectory(BaseDirectory.Document)
export const appLogDir = (): Promise<string> => resolveDirectory(BaseDirectory.AppLog)
