import { describe, expect, it } from 'vitest'
import {
  buildWebUrl,
  collectionFolderName,
  isSharedCollection,
  refFolderName,
} from './collections'
import { joinPath, parentDir } from './paths'

describe('collectionFolderName', () => {
  it.each([
    ['jobs', 'Valuations'],
    ['sales', 'Sales'],
    ['quotes', 'Quotes'],
    ['requests', 'Requests'],
    ['company', 'Company'],
    ['templates', 'Templates'],
    ['reports', 'Reports'],
    ['', ''],
    // Inherited object members are not collections.
    ['constructor', 'Constructor'],
    ['toString', 'ToString'],
  ])('%j gives %j', (key, folder) => {
    expect(collectionFolderName(key)).toBe(folder)
  })
})

describe('refFolderName', () => {
  it.each([
    ['templates', 'job', 'Valuations'],
    ['templates', 'quote', 'Quotes'],
    ['templates', 'project', 'Projects'],
    ['templates', 'letter', 'letter'],
    ['templates', 'constructor', 'constructor'],
    ['company', '123', 'Files'],
    ['jobs', 'J-17', 'J-17'],
    ['reports', 'R1', 'R1'],
  ])('(%j, %j) gives %j', (collection, ref, folder) => {
    expect(refFolderName(collection, ref)).toBe(folder)
  })
})

describe('isSharedCollection', () => {
  it.each([
    ['company', true],
    ['templates', true],
    ['jobs', false],
    ['sales', false],
    ['quotes', false],
    ['requests', false],
    ['reports', false],
  ])('%j is %j', (key, shared) => {
    expect(isSharedCollection(key)).toBe(shared)
  })
})

describe('buildWebUrl', () => {
  it.each([
    ['app.example.test', 'jobs', 'J1', 'https://app.example.test/valuations/J1'],
    ['app.example.test', 'sales', 'S1', 'https://app.example.test/sales/S1'],
    ['app.example.test', 'quotes', 'Q1', 'https://app.example.test/quotes/Q1'],
    ['app.example.test', 'requests', 'R1', 'https://app.example.test/requests/R1'],
    ['app.example.test', 'company', 'ignored', 'https://app.example.test/settings/company-files'],
    ['app.example.test', 'templates', 'job', 'https://app.example.test/settings/report-templates'],
    ['http://localhost:8080', 'jobs', 'J1', 'https://localhost:8080/valuations/J1'],
    ['https://app.example.test', 'jobs', 'J1', 'https://app.example.test/valuations/J1'],
    ['app.example.test', 'reports', 'X', undefined],
    ['app.example.test', 'constructor', 'X', undefined],
  ])('(%j, %j, %j) gives %j', (host, collection, ref, url) => {
    expect(buildWebUrl(host, collection, ref)).toBe(url)
  })
})

describe('joinPath', () => {
  it.each<[string[], string]>([
    [['/home/u/Documents', 'TESK Helper'], '/home/u/Documents/TESK Helper'],
    [['a', '', 'b'], 'a//b'],
    [['a/b', 'c'], 'a/b/c'],
    [['only'], 'only'],
    [[], ''],
  ])('%j gives %j', (parts, path) => {
    expect(joinPath(...parts)).toBe(path)
  })
})

describe('parentDir', () => {
  it.each([
    ['/home/u/file.docx', '/home/u'],
    ['/home/u/', '/home/u'],
    ['C:\\docs\\file.docx', 'C:\\docs'],
    ['/mixed\\path/name', '/mixed\\path'],
    ['/mixed/path\\name', '/mixed/path'],
    ['/file', '/file'],
    ['name', 'name'],
    ['', ''],
  ])('%j gives %j', (path, parent) => {
    expect(parentDir(path)).toBe(parent)
  })
})
