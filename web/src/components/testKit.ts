// Mounts a view or component the way the page does: with the UI kit, a fresh store library and,
// when asked, a router on an in-memory history. Test helper only.
import { mount, type ComponentMountingOptions } from '@vue/test-utils'
import { createPinia, setActivePinia, type Pinia } from 'pinia'
import { defineComponent, h, type Component } from 'vue'
import { createMemoryHistory, createRouter, type Router } from 'vue-router'
import { createVuetify } from 'vuetify'
import * as components from 'vuetify/components'
import { VApp } from 'vuetify/components'
import * as directives from 'vuetify/directives'

// The kit's menus and tooltips place themselves against the visual viewport, which the DOM
// stand-in lacks.
if (!('visualViewport' in window)) {
  const viewport = Object.assign(new EventTarget(), { width: 1280, height: 800, scale: 1, offsetLeft: 0, offsetTop: 0 })
  Object.defineProperty(window, 'visualViewport', { value: viewport, configurable: true })
}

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
  {
    pinia,
    router,
    props,
    provide,
  }: { pinia: Pinia; router?: Router; props?: Record<string, unknown>; provide?: Record<symbol, unknown> },
) {
  const plugins: unknown[] = [createVuetify({ components, directives }), pinia]
  if (router) plugins.push(router)
  return mount(component, {
    props,
    attachTo: document.body,
    global: { plugins, provide },
  } as ComponentMountingOptions<C>)
}

/** Lets pending promise callbacks and the kit's re-render run. */
export async function settle(): Promise<void> {
  for (let round = 0; round < 3; round++) await new Promise((resolve) => setTimeout(resolve, 0))
}

/** The component inside the kit's application frame, for those that need its layout (drawers). */
export function inApp(component: Component): Component {
  return defineComponent({
    inheritAttrs: false,
    setup: (_, { attrs }) => () => h(VApp, null, () => h(component, attrs)),
  })
}
