import { describe, expect, it } from 'vitest'
import { AppError, ErrorCode } from './errors'
import { apiBaseUrl, isAllowedHost, isLocalNetworkHost } from './hosts'

// The build's default platform domain is "tesk.example".

describe('apiBaseUrl', () => {
  it.each([
    ['app.tesk.example', 'https://app.tesk.example'],
    ['http://app.tesk.example', 'https://app.tesk.example'],
    ['https://staging.tesk.example', 'https://staging.tesk.example'],
    ['a-1.b.tesk.example', 'https://a-1.b.tesk.example'],
    ['localhost:3000', 'http://localhost:3000'],
    ['https://localhost:3000', 'https://localhost:3000'],
    ['http://localhost', 'http://localhost'],
    ['127.0.0.1:8080', 'http://127.0.0.1:8080'],
    ['192.168.1.20:8080', 'http://192.168.1.20:8080'],
    ['10.0.0.5', 'http://10.0.0.5'],
    ['https://10.0.0.5', 'https://10.0.0.5'],
  ])('%s gives %s', (host, base) => {
    expect(apiBaseUrl(host)).toBe(base)
  })

  it.each([
    ['', ''],
    ['tesk.example', 'tesk.example'],
    ['app.tesk.example:8443', 'app.tesk.example:8443'],
    ['app.tesk.example/path', 'app.tesk.example/path'],
    ['evil.com/app.tesk.example', 'evil.com/app.tesk.example'],
    ['app.tesk.example?x=1', 'app.tesk.example?x=1'],
    ['user@app.tesk.example', 'user@app.tesk.example'],
    ['app.tesk.example.evil.com', 'app.tesk.example.evil.com'],
    ['apptesk.example', 'apptesk.example'],
    ['app_x.tesk.example', 'app_x.tesk.example'],
    ['https://evil.com', 'evil.com'],
    ['http://', 'http://'],
    ['ftp://localhost', 'ftp://localhost'],
    ['192.168.1', '192.168.1'],
    ['11.0.0.1', '11.0.0.1'],
    ['localhost:', 'localhost:'],
    ['localhost\n', 'localhost\n'],
    ['localhost.evil.com', 'localhost.evil.com'],
    ['10.0.0.5:80/x', '10.0.0.5:80/x'],
  ])('refuses %j with "Host not allowed: " and the host without its scheme', (host, shown) => {
    let caught: unknown
    try {
      apiBaseUrl(host)
    } catch (error) {
      caught = error
    }
    expect(caught).toBeInstanceOf(AppError)
    expect(caught).toMatchObject({
      code: ErrorCode.NETWORK_ERROR,
      userMessage: `Host not allowed: ${shown}`,
      message: `Host not allowed: ${shown}`,
    })
  })
})

describe('host tests', () => {
  it.each([
    ['app.tesk.example', true],
    ['localhost', true],
    ['localhost:3000', true],
    ['127.0.0.1:1', true],
    ['192.168.0.1', true],
    ['10.1.2.3:9', true],
    ['APP.tesk.example', true],
    ['app.TESK.example', false],
    ['127.0.0.2', false],
    ['192.168.1.1.1', false],
  ])('isAllowedHost(%j) is %s', (host, allowed) => {
    expect(isAllowedHost(host)).toBe(allowed)
  })

  it.each([
    ['localhost:3000', true],
    ['127.0.0.1', true],
    ['192.168.5.5:80', true],
    ['10.0.0.1', true],
    ['app.tesk.example', false],
    ['100.0.0.1', false],
    ['192.169.0.1', false],
  ])('isLocalNetworkHost(%j) is %s', (host, local) => {
    expect(isLocalNetworkHost(host)).toBe(local)
  })
})
