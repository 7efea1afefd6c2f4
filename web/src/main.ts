import { createApp } from 'vue'
import { createPinia } from 'pinia'
import App from './App.vue'
import { appRouter } from './router'
import { uiKitConfig } from './plugins/uiKit'
import './styles/global.css'
import { exposeToAutomation } from './automation'

/** Named in the page's performance timeline, so the start-up benchmark can read when it happened. */
const MOUNTED_MARK = 'app-mounted'

createApp(App).use(createPinia()).use(appRouter).use(uiKitConfig).mount('#app')
performance.mark(MOUNTED_MARK)
exposeToAutomation()
