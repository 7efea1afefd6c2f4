// Mounts a view or component the way the page does: with the UI kit, a fresh store library and,
// when asked, a router on an in-memory history. Test helper only.
import { mount, type ComponentMountingOptions } from '@vue/test-utils'
import { createPinia, setActivePinia, type Pinia } from 'pinia'
import type { Component } from 'vue'
import { createMemoryHistory, createRouter, type Router } from 'vue-router'
import { createVuetify } from 'vuetify'
import * as components from 'vuetify/components'
import * as directives from 'vuetify/directives'

export function testPinia(): Pinia {
  const pinia = createPinia()
  setActivePinia(pinia)
  return pinia
}

export function testRouter(): Router {
  const stub = { template: '<div />' }
  return createRouter({
    history: createMemoryHistory(),
    routes: [
      { path: '/', name: 'home', component: stub },
      { path: '/settings', name: 'settings', component: stub },
      { path: '/about', name: 'about', component: stub },
    ],
  })
}

export function mountWithKit<C extends Component>(
  component: C,
  { pinia, router, props }: { pinia: Pinia; router?: Router; props?: Record<string, unknown> },
) {
  const plugins: unknown[] = [createVuetify({ components, directives }), pinia]
  if (router) plugins.push(router)
  return mount(component, {
    props,
    attachTo: document.body,
    global: { plugins },
  } as ComponentMountingOptions<C>)
}

/** Lets pending promise callbacks and the kit's re-render run. */
export async function settle(): Promise<void> {
  for (let round = 0; round < 3; round++) await new Promise((resolve) => setTimeout(resolve, 0))
}
